#pragma once

#include "platform/FolderTreeWatch.h"
#include "store/SyncJob.h"
#include "triggers/RealTimeWatcher.h"
#include "triggers/UsbDetector.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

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
    };

    TriggerWiring(SyncAppNotifier& holder, Parts parts);
    ~TriggerWiring() override;

    // Watches the job's source folder when it has real-time sync, and stops
    // watching otherwise. Returns at once; a watch that cannot start writes a
    // console line when that is known.
    void watchSelectedJob(const SyncJob& job);
    void stopWatching();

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
    void _onWatchStartFailed(const QString& folder, const QString& error, bool folderMissing);
    void _onSchedulerLine(const QString& line);

    SyncAppNotifier& m_holder;
    SyncScheduler& m_scheduler;
    UsbDetector& m_usbDetector;
    UsbDetector::Subscription m_usbSubscription;
    RealTimeWatcher m_watcher;
    std::optional<SyncJob> m_watchedJob;
};

}  // namespace corvane
