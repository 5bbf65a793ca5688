#pragma once

#include "platform/FolderTreeWatch.h"
#include "store/SyncJob.h"
#include "triggers/RealTimeWatcher.h"
#include "triggers/UsbDetector.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace corvane {

class SyncAppNotifier;
class SyncScheduler;

// The triggers as the state holder drives them: the real-time watcher of the
// selected job, the drive detector's subscription and the scheduler's tasks.
// What they start is AutomaticRuns' work; this class only connects them and
// turns their reports into console lines.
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

    // Watches the job's source folder when it has real-time sync, and stops
    // watching otherwise, and returns at once: the folder is checked and
    // walked off the UI thread. A watch that begins (not one that goes on over
    // the same folder of the same job) starts a full automatic run once every
    // folder is watched: what changed while nobody watched is caught up. A
    // watch that cannot start, or that stops on an error (the folder deleted,
    // the drive removed), writes a console line, shows on the job
    // (SyncAppState::stoppedWatchJobId) and is tried again every
    // `watchRetryMs` while the job stays selected with real-time sync on.
    void watchSelectedJob(const SyncJob& job);
    void stopWatching();
    bool isWatchRetryPending() const { return m_retryTimer.isActive(); }
    int watchRetryIntervalMs() const { return m_retryTimer.interval(); }

    void setupUsbDetector();
    void setupCronScheduler();
    QCoro::Task<> updateJobSchedule(SyncJob job);
    QCoro::Task<> cancelJobSchedule(qint64 jobId);

    // The shut-down steps of the triggers, in order: the watcher, the drive
    // subscription and the detector, then the scheduler (started, not waited
    // for).
    void dispose();

    // One event of the drive detector: an inserted drive starts the automatic
    // run of every job whose drive identifier names it.
    void handleDriveEvent(const UsbDeviceEvent& event);

    const RealTimeWatcher& watcher() const { return m_watcher; }

    // What the watcher reports when changes may have been missed (a dropped
    // queue, the watch limit): a console line that says why, and a full
    // automatic run of the watched job.
    void handleWatchProblem(const platform::FolderWatchProblem& problem);

private:
    void _onWatchError(const QString& error);
    void _watch(const SyncJob& job, bool retrying);
    void _onWatchStarted(const QString& folder);
    void _onWatchStartFailed(const QString& folder, const QString& error, bool folderMissing);
    void _retryWatch();
    void _showWatchStopped(bool stopped);
    void _onSchedulerLine(const QString& line);

    SyncAppNotifier& m_holder;
    SyncScheduler& m_scheduler;
    UsbDetector& m_usbDetector;
    UsbDetector::Subscription m_usbSubscription;
    RealTimeWatcher m_watcher;
    std::optional<SyncJob> m_watchedJob;
    bool m_catchUpPending = false;  // the watch began: a full run once its first walk is done
    bool m_retrying = false;        // the watch being started is a retry of a stopped one
    QTimer m_retryTimer;
};

}  // namespace corvane
