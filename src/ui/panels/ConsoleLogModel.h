#pragma once

#include "state/ConsoleLog.h"

#include <QAbstractListModel>

namespace corvane {

// The console lines of the state as a list model, newest first, each with its
// line colour. A new state whose log only adds lines in front inserts just
// those rows, so following a long run costs the new lines and not the whole
// log; the view asks only for the rows it shows.
class ConsoleLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ConsoleLogModel(QObject* parent = nullptr);

    void setLog(const ConsoleLog& log);
    const ConsoleLog& log() const { return m_log; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    ConsoleLog m_log;
};

}  // namespace corvane
