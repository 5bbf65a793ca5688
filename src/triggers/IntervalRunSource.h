#pragma once

#include "platform/Clock.h"
#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace corvane {

// Runs each job that has "En el periodo especificado o red conectada"
// (`autoSyncOnNetwork`) every `autoSyncIntervalMinutes` minutes (null: 10)
// while the program runs, counted from the end of the job's last run.
//
// Decisions:
// - Before any run of the job has ended in this program, the interval counts
//   from the moment the source took the job on (the start of the program, or
//   the option switched on): a start never brings a burst of runs.
// - When a request is handed over, the interval counts from then until the
//   run's end is told (runEnded); a request the run queue drops or holds so
//   does not stop the job's interval.
// - A changed interval counts from the same point; one already passed is
//   due at once. A stored interval below 1 minute counts as 1 minute (the
//   dialog and corvane-cli refuse them).
// - Time is elapsed time (steadyClock in the program): a change of the wall
//   clock moves no interval.
//
// One timer for all jobs, set for the earliest due one; check() is what it
// calls, and what tests call after moving their clock.
class IntervalRunSource : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultIntervalMinutes = 10;

    IntervalRunSource(const Clock& clock, RunRequestSink sink, QObject* parent = nullptr);

    // The program's jobs, in list order; the ones without the option are dropped.
    void setJobs(const QList<SyncJob>& jobs);
    // A run of the job has ended: its next interval counts from now.
    void runEnded(qint64 jobId);
    // Hands over a request for every job whose interval has passed.
    void check();
    // When the job is due next (in the clock's milliseconds); nullopt for a
    // job without the option.
    std::optional<qint64> nextDueMs(qint64 jobId) const;
    void stop();

private:
    struct Entry {
        qint64 intervalMs = 0;
        qint64 fromMs = 0;
    };
    void _arm();

    const Clock& m_clock;
    RunRequestSink m_sink;
    QList<qint64> m_order;
    QHash<qint64, Entry> m_entries;
    QTimer m_timer;
    bool m_stopped = false;
};

}  // namespace corvane
