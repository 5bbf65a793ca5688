/*
 * Serves a console log to views and turns each new log into the smallest change signal it can:
 * none, an insertion at the top, or a reset.
 */
#include "ui/panels/ConsoleLogModel.h"

#include "ui/panels/PanelTexts.h"

#include <QBrush>

namespace corvane {

ConsoleLogModel::ConsoleLogModel(QObject* parent) : QAbstractListModel(parent) {}

void ConsoleLogModel::setLog(const ConsoleLog& log)
{
    if (log.continues(m_log)) {
        const int added = log.size() - m_log.size();
        if (added == 0) {
            m_log = log;
            return;
        }
        // With 3 lines held and 5 in the new log, rows 0 to 1 are announced. The log must change
        // between the begin and end calls.
        beginInsertRows({}, 0, added - 1);
        m_log = log;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_log = log;
    endResetModel();
}

int ConsoleLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_log.size();
}

QVariant ConsoleLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_log.size())
        return {};
    switch (role) {
    case Qt::DisplayRole: return m_log.at(index.row());
    case Qt::ForegroundRole: return QBrush(panels::consoleLineColour(m_log.at(index.row())));
    default: return {};
    }
}

}  // namespace corvane
