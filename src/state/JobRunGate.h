#pragma once

#include "store/SyncJob.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// A trigger that could not start because its job was busy.
struct HeldTrigger {
    enum class Kind { partial, full };
    Kind kind = Kind::partial;
    SyncJob job;                      // the record the trigger carried (the newest one held)
    std::optional<QString> usbPath;   // full runs started by a drive
    QStringList paths;                // partial runs: the changed paths, each once, in arrival order
};

// One run per job among the runs the triggers start. A trigger for a job
// whose run is under way (or waiting for the engine) is held back and handed
// out again when that run ends, to be analysed afresh: a plan computed before
// the earlier run changed the target is never carried out. At most one
// trigger is held per job; partial triggers merge their paths, and a full run
// covers (and replaces) a partial one.
class JobRunGate {
public:
    bool isBusy(qint64 jobId) const { return m_busy.contains(jobId); }
    bool hasBusy() const { return !m_busy.isEmpty(); }
    void begin(qint64 jobId) { m_busy.insert(jobId); }
    void end(qint64 jobId) { m_busy.remove(jobId); }
    const QSet<qint64>& busyJobs() const { return m_busy; }
    void hold(HeldTrigger trigger);
    bool hasHeld() const { return !m_held.isEmpty(); }
    // Takes out the held triggers whose job has no run here and, by
    // `busyElsewhere`, none anywhere else (a manual analysis or sync).
    QList<HeldTrigger> takeReady(const std::function<bool(qint64)>& busyElsewhere);
    // What is held back for the job (for tests and diagnostics).
    std::optional<HeldTrigger> held(qint64 jobId) const;

private:
    QSet<qint64> m_busy;
    QHash<qint64, HeldTrigger> m_held;
};

}  // namespace corvane
