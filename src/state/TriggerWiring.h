#pragma once

#include "platform/FolderTreeWatch.h"
#include "store/SyncJob.h"
#include "triggers/AppStartRuns.h"
#include "triggers/JobWatch.h"
#include "triggers/RealTimeWatcher.h"
#include "triggers/UsbDetector.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace corvane {

class SyncAppNotifier;
class SyncScheduler;

// The trigger sources as the state holder drives them: a real-time watch
// per job (JobWatch), the drive detector's subscription, the scheduler's
// tasks and the start-up runs. Each source only turns its events into
// RunRequests for the holder's RunScheduler; this class connects them and turns
// their reports into console lines.
class TriggerWiring : public QObject {
    Q_OBJECT
public:
    // The triggers to drive; the program uses the single instances, tests
    // their own (a fake clock, short watcher delays).
    struct Parts {
        SyncScheduler* scheduler = nullptr;  // nullptr: SyncScheduler::instance()
        UsbDetector* usbDetector = nullptr;  // nullptr: UsbDetector::instance()
        RealTimeWatcher::Timing watcherTiming{};
        // How long a stopped watch waits before it is tried again.
        int watchRetryMs = 30000;
    };

    TriggerWiring(SyncAppNotifier& holder, Parts parts);
    ~TriggerWiring() override;

    // Watches every job with real-time sync, whichever job is selected, and
    // from then on follows the holder's list of jobs: a job that gets
    // real-time sync (or other folders) starts its watch, one that loses it
    // or is removed stops it. A watch's stop shows on its job
    // (SyncAppState::stoppedWatchJobIds) while it is retried.
    void startWatching();
    // Stops every watch for good (shut-down).
    void stopWatching();
    const JobWatch* watchOf(qint64 jobId) const { return m_watches.value(jobId, nullptr); }
    JobWatch* watchOf(qint64 jobId) { return m_watches.value(jobId, nullptr); }

    // The start-up runs: every job with `autoSyncOnAppStart`, once, in list
    // order, each after the one before has ended.
    void runAtStart();
    const AppStartRuns* appStartRuns() const { return m_appStart; }

    void setupUsbDetector();
    void setupCronScheduler();
    QCoro::Task<> updateJobSchedule(SyncJob job);
    QCoro::Task<> cancelJobSchedule(qint64 jobId);

    // The shut-down steps of the triggers, in order: the watches, the drive
    // subscription and the detector, then the scheduler (started, not waited
    // for).
    void dispose();

    // One event of the drive detector: an inserted drive asks for the run of
    // every job whose drive identifier names it.
    void handleDriveEvent(const UsbDeviceEvent& event);

private:
    void _followJobs(const QList<SyncJob>& jobs);
    void _showWatchStopped(qint64 jobId, bool stopped);
    // The program's own log files below a watch's folders, found once per
    // set of folders: finding them reads the user's folder settings.
    const QStringList& _ownLogFilesFor(const QStringList& roots);
    void _onSchedulerLine(const QString& line);
    static QCoro::Task<> _switchOffSpentSchedule(QPointer<TriggerWiring> self, SyncJob job);

    SyncAppNotifier& m_holder;
    SyncScheduler& m_scheduler;
    UsbDetector& m_usbDetector;
    UsbDetector::Subscription m_usbSubscription;
    RealTimeWatcher::Timing m_watcherTiming;
    int m_watchRetryMs = 30000;
    bool m_watching = false;
    QList<SyncJob> m_followedJobs;
    QHash<qint64, JobWatch*> m_watches;  // children; by job id
    QHash<QString, QStringList> m_ownLogFiles;  // by the watch's folders
    AppStartRuns* m_appStart = nullptr;  // a child once runAtStart was called
};

}  // namespace corvane
