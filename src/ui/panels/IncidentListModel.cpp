/*
 * Keeps the list of tasks and tells the view about each change with the smallest notice that fits:
 * a reset, an insertion at the end, or none.
 */
#include "ui/panels/IncidentListModel.h"

#include "ui/panels/PanelTexts.h"
#include "ui/widgets/LongText.h"

namespace corvane {

IncidentListModel::IncidentListModel(QObject* parent) : QAbstractListModel(parent) {}

void IncidentListModel::setIncidents(const QList<SyncTaskPtr>& incidents)
{
    const qsizetype shown = m_incidents.size();
    // Only the first and the last shown task are compared, so the cost does not grow with the
    // list. The size test comes first and keeps incidents[shown - 1] in range.
    const bool grows = incidents.size() >= shown
        && (shown == 0 || (incidents.first() == m_incidents.first() && incidents[shown - 1] == m_incidents.last()));
    if (!grows) {
        beginResetModel();
        m_incidents = incidents;
        endResetModel();
        return;
    }
    if (incidents.size() == shown) {
        m_incidents = incidents;
        return;
    }
    // The last row is inclusive: going from 3 to 5 incidents announces rows 3 to 4. Selection and
    // scroll position survive, unlike after a reset.
    beginInsertRows({}, int(shown), int(incidents.size() - 1));
    m_incidents = incidents;
    endInsertRows();
}

int IncidentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_incidents.size());
}

QVariant IncidentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_incidents.size())
        return {};
    const SyncTask& task = *m_incidents[index.row()];
    switch (role) {
    case FileNameRole: return panels::lastPathComponent(task.taskId);
    case SourcePathRole: return task.sourceFullPath;
    case ReasonRole: return panels::incidentReason(task);
    case CopyTextRole: return task.sourceFullPath + QStringLiteral(" - ") + panels::incidentReason(task);
    case Qt::ToolTipRole:
        return longText::toolTip(task.sourceFullPath + QLatin1Char('\n') + panels::incidentReason(task));
    default: return {};
    }
}

}  // namespace corvane
