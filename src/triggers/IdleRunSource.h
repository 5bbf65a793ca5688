#pragma once

#include "platform/Clock.h"
#include "platform/IdleTime.h"
#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace corvane {

// Runs each job that has "Cuando el ordenador esté inactivo"
// (`autoSyncOnIdle`, or an active schedule of the type "Cuando esté
// inactivo") once nobody has used the keyboard or the mouse for 10 minutes:
// one request per job and idle period. Input ends the period; the next one
// that lasts 10 minutes brings the next request.
//
// The desktop's idle time is asked every 30 s, and sooner when the 10
// minutes are near. Where the desktop gives no idle time (isAvailable false)
// the source does nothing. A period is seen to end when the idle time is
// below the threshold, or when it is shorter than the time elapsed since the
// last look allows (input and 10 new minutes between two looks, after a
// suspend say). A job that takes the option on during a long idle period
// has its request in that period.
class IdleRunSource : public QObject {
    Q_OBJECT
public:
    struct Timing {
        qint64 idleThresholdMs = 10 * 60 * 1000;
        qint64 pollMs = 30 * 1000;
    };

    // `idleTime` stays owned by the caller and outlives the source.
    IdleRunSource(const Clock& clock, platform::IdleTime& idleTime, RunRequestSink sink, Timing timing,
                  QObject* parent = nullptr);

    bool isAvailable() const { return m_idleTime.isAvailable(); }
    static bool runsWhenIdle(const SyncJob& job);

    void setJobs(const QList<SyncJob>& jobs);
    // Looks at the idle time and hands over what is due; the timer calls it.
    void check();
    void stop();
    // Milliseconds until the next look; -1 when none is planned.
    int nextCheckInMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

private:
    void _arm(std::optional<qint64> idleMs);

    const Clock& m_clock;
    platform::IdleTime& m_idleTime;
    RunRequestSink m_sink;
    Timing m_timing;
    QList<qint64> m_jobs;        // with the option, in list order
    QSet<qint64> m_servedJobs;   // had their request in this idle period
    std::optional<qint64> m_lastIdleMs;
    qint64 m_lastLookMs = 0;
    QTimer m_timer;
    bool m_stopped = false;
};

}  // namespace corvane
