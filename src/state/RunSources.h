#pragma once

#include "platform/Clock.h"
#include "platform/IdleTime.h"
#include "platform/NetworkEvents.h"
#include "store/SyncJob.h"
#include "triggers/IdleRunSource.h"
#include "triggers/IntervalRunSource.h"
#include "triggers/NetworkRunSource.h"
#include "triggers/RunRequest.h"

#include <QObject>

#include <memory>

namespace corvane {

class SyncAppNotifier;

// The sources of runs that follow the jobs' automation options: the
// interval, the network (a connection that comes up, a network file system
// that becomes reachable) and the idle desktop. It keeps them in step with
// the holder's list of jobs, tells the interval when a job's run ended (the
// holder's runs and the triggers' runs), and hands every request they make to
// the one function it is given.
class RunSources : public QObject {
    Q_OBJECT
public:
    // What the sources read; the program's own where nothing is given.
    struct Parts {
        const Clock* clock = nullptr;                             // nullptr: steadyClock()
        platform::IdleTime* idleTime = nullptr;                   // nullptr: none (not available)
        platform::NetworkEvents* networkEvents = nullptr;         // nullptr: the system's
        const platform::NetworkShares* networkShares = nullptr;   // nullptr: the system's
        IdleRunSource::Timing idleTiming{};
        NetworkRunSource::Timing networkTiming{};
    };

    RunSources(SyncAppNotifier& holder, Parts parts, RunRequestSink sink);
    ~RunSources() override;

    // What the program does with a request: a line saying why, and the run
    // queue (nothing for a job that is gone, nor for an interval whose job is
    // running already).
    static RunRequestSink queuedRuns(SyncAppNotifier& holder);

    // Whether this desktop tells how long it has been idle; without it the
    // idle option does nothing.
    bool isIdleTimeAvailable() const { return m_idle->isAvailable(); }

    IntervalRunSource& interval() { return *m_interval; }
    NetworkRunSource& network() { return *m_network; }
    IdleRunSource& idle() { return *m_idle; }

    // The holder's shut-down: no source hands anything over after it.
    void stop();

private:
    void _followJobs(const QList<SyncJob>& jobs);

    SyncAppNotifier& m_holder;
    std::unique_ptr<platform::IdleTime> m_ownIdleTime;
    std::unique_ptr<platform::NetworkEvents> m_ownNetworkEvents;
    IntervalRunSource* m_interval = nullptr;
    NetworkRunSource* m_network = nullptr;
    IdleRunSource* m_idle = nullptr;
    QList<SyncJob> m_jobs;  // as last handed to the sources
};

}  // namespace corvane
