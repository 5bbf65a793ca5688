#pragma once

#include "store/SyncJob.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane::cli {

// FIELD=VALUE edits of the job-settings fields, checked as a whole before
// anything is applied. Applying them to a job gives the edited record, as the
// job settings dialog would build it: the schedule fields write the cron
// expression (scheduleCron), and `cronExpression` typed by hand, checked with
// the scheduler's parser, clears `scheduleType`. The two together are refused.
class JobFieldAssignments {
public:
    static std::optional<JobFieldAssignments> parse(const QStringList& assignments, QString* error);

    // The edited record, or nullopt with the reason in `error` when the result
    // is one the settings dialog would refuse to save.
    std::optional<SyncJob> applyTo(const SyncJob& job, QString* error) const;

private:
    QList<std::function<SyncJob(const SyncJob&)>> m_edits;
    bool m_setsExpression = false;
    bool m_setsScheduleFields = false;
};

}  // namespace corvane::cli
