#pragma once

#include "engine/SyncTask.h"

#include <QAbstractListModel>

namespace corvane {

// The incidents of the state as a list model, one row per task, in list
// order. Texts are read from the task when the view asks for them, so a
// message the run writes into a task later shows at the next paint. During
// a run the list only grows (every event hands over a copy of it): the new
// rows are inserted and the rest kept.
class IncidentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FileNameRole = Qt::DisplayRole,  // last component of the task's path
        SourcePathRole = Qt::UserRole,   // the task's full source path
        ReasonRole,                      // what the card says went wrong
        CopyTextRole,                    // "{source path} - {reason}": what a copy takes
    };

    explicit IncidentListModel(QObject* parent = nullptr);

    void setIncidents(const QList<SyncTaskPtr>& incidents);
    const QList<SyncTaskPtr>& incidents() const { return m_incidents; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SyncTaskPtr> m_incidents;
};

}  // namespace corvane
