#pragma once

#include "engine/SyncRun.h"
#include "platform/Clock.h"
#include "state/RunSources.h"
#include "state/SyncAppState.h"
#include "store/JobFolders.h"
#include "store/SyncJobsCompanion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include <stdexcept>

namespace corvane {

class AppDatabase;
class AutomaticRuns;
class RunQueue;
class SyncScheduler;
class TriggerWiring;
class UsbDetector;
struct ManualSyncRun;

// Raised to the caller of an operation that names a job id that is not in
// the current list of jobs.
class UnknownJobError : public std::runtime_error {
public:
    explicit UnknownJobError(qint64 id);
    qint64 id() const { return m_id; }

private:
    qint64 m_id;
};

// Raised (after a console line saying so) when a job cannot be removed, or
// given other folders, because a run of it is under way here or in another
// process. The message is the Spanish text a person reads.
class JobBusyError : public std::runtime_error {
public:
    explicit JobBusyError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// Raised (after a console line saying so) when a job would be given folders
// no run may use: the same folder twice, one inside the other, a file where a
// folder belongs, or the root of a file system as the target
// (JobRoots::requireJobFolders). Nothing is stored. The message is the
// Spanish text a person reads: the run's own words and the path.
class JobFoldersError : public std::runtime_error {
public:
    explicit JobFoldersError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// How a sync driven by the state holder ended.
enum class SyncOutcome { finished, failed, cancelled };

// The centre of the program: holds the current SyncAppState, replaces it as a
// whole on every change and tells its listeners (stateChanged, synchronously,
// on the UI thread). Owns the job store connection it is given for its life,
// and drives the manual analysis and sync runs.
//
// Everything here runs on the UI thread as coroutines that interleave only at
// their waits; every state change is computed from the state current at that
// moment, with no wait between reading and replacing it.
class SyncAppNotifier : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The command-line front end runs the same holder without the
        // automation triggers (folder watcher, drive detector, scheduler).
        bool startTriggers = true;
        // Where the per-job run locks live; empty: the store's folder (the
        // platform's application-support folder).
        QString lockFolder{};
        // Test seam: awaited after the job is stored as syncing and before the
        // engine's run is requested, so tests can hold a sync in that window.
        std::function<QCoro::Task<>()> beforeEngineStart{};
        // The scheduler to drive; nullptr: the program's single instance.
        // Tests give their own, on a fake clock.
        SyncScheduler* scheduler = nullptr;
        // The drive detector to listen to; nullptr: the program's single
        // instance. Tests give their own, over a fake drive list.
        UsbDetector* usbDetector = nullptr;
        // The folder watcher's delays; tests shorten them.
        int watcherQuietMs = 2000;
        // The jobs a new store starts with (SampleJobs); none given: the
        // samples of this platform.
        std::optional<QList<SyncJobsCompanion>> sampleJobs{};
        // How long a stopped watch waits before it is tried again.
        int watchRetryMs = 30000;
        // How often the store is asked whether another process changed it
        // (checkForOutsideChanges); 0: never on a timer. Only with triggers.
        int outsideChangeCheckMs = 2000;
        // How long a job's new folders are looked at on the disk (links,
        // files) before they are stored; past it, with no answer (a share
        // that stopped answering), they are judged as written.
        int folderCheckWaitMs = 5000;
        // The clock of the sync's time-left estimate; nullptr: the system's.
        const Clock* clock = nullptr;
        // The interval, network and idle sources' clock and readers; tests
        // give fakes. Only with triggers.
        RunSources::Parts runSources{};
    };

    SyncAppNotifier(AppDatabase& database, Options options, QObject* parent = nullptr);
    explicit SyncAppNotifier(AppDatabase& database, QObject* parent = nullptr)
        : SyncAppNotifier(database, Options{}, parent) {}
    ~SyncAppNotifier() override;

    const SyncAppState& state() const { return m_state; }

    // Completes when the start-up sequence has ended; rethrows its error.
    QCoro::Task<> initialized();

    void selectJob(qint64 id);
    // A store error of these three is logged ("[STORE - ERROR] ...") and
    // raised to the caller; when the store could not be read at start-up
    // they refuse at once with that error, without touching the file.
    QCoro::Task<> createJob(SyncJobsCompanion companion);
    // Refuses (JobBusyError) other folders for a job while a run of it is
    // under way: its end would otherwise record the old pair's files.
    // Both refuse (JobFoldersError) folders no run may use; updateJob only
    // when the folders change, so a job stored with such a pair by an older
    // version can still be renamed, switched off or given other folders.
    QCoro::Task<> updateJob(SyncJob job);
    // Refuses (JobBusyError) while a run of the job is under way, here or in
    // another process.
    QCoro::Task<> removeJob(qint64 id);

    // Asks the store (on its thread) whether another process has changed it
    // since the last check and, if so, reloads the jobs and brings the
    // schedules and the jobs' watches up to date. The timer of
    // Options::outsideChangeCheckMs calls it; tests call it directly.
    QCoro::Task<> checkForOutsideChanges();
    // Whether a run of the job is under way in this program (the holder's
    // own analysis or sync, or one the triggers started).
    bool hasRunFor(qint64 jobId) const;

    // What an analysis is for: to be looked at, or to be run at once (the
    // engine then starts its copy workers while the analysis runs).
    enum class AnalysisUse { review, beforeRun };
    // The plan of the job's folders; empty when the analysis failed.
    QCoro::Task<SyncPlan> runAnalysis(qint64 jobId, AnalysisUse use = AnalysisUse::review);
    // Completes once the sync has been started (or refused); the sync goes on
    // through the engine's events.
    QCoro::Task<> runSync(qint64 jobId, SyncPlan plan);
    QCoro::Task<> cancelSync();
    void pauseSync();
    void resumeSync();

    void dispose();

    // The runs the triggers start; the trigger wiring and tests call it.
    AutomaticRuns& automaticRuns() { return *m_automation; }
    // The one entry of every trigger source: RunQueue::request.
    RunQueue& runQueue();
    // The triggers it drives; nullptr when started without them.
    TriggerWiring* triggerWiring() { return m_triggers; }
    // The interval, network and idle sources; nullptr when started without triggers.
    RunSources* runSources() { return m_sources; }
    // Whether this desktop tells how long nobody has used it (the idle
    // option does nothing where it does not).
    bool isIdleTimeAvailable() const { return m_sources && m_sources->isIdleTimeAvailable(); }

Q_SIGNALS:
    void stateChanged(const corvane::SyncAppState& state);
    // A sync started by runSync has ended (after its finishing steps).
    void syncEnded(qint64 jobId, corvane::SyncOutcome outcome);
    // The start-up sequence has ended, successfully or not.
    void startupFinished();

private:
    friend class AutomaticRuns;
    friend class TriggerWiring;
    friend class RunSources;

    void _setState(SyncAppState next);
    void _update(const SyncAppState::Changes& changes) { _setState(m_state.copyWith(changes)); }
    void _log(const QString& message);
    // A copy: a reference into the state would not survive the next change.
    SyncJob _jobById(qint64 id) const;
    std::optional<SyncJob> _findJob(qint64 id) const;
    QString _lockFolder() const;

    QCoro::Task<> _initialize();
    QCoro::Task<> _loadJobs();
    // Logs a failed job operation and hands the error on.
    [[noreturn]] void _storeOperationFailed(const QString& what, std::exception_ptr failure);
    void _refuseIfStoreUnreadable(const QString& what);
    // Records which volume holds each of the job's folders, as the mount
    // table says now, for drive-started runs (DriveFolders). Folders whose
    // volume cannot be read get no record.
    QCoro::Task<> _recordFolderVolumes(qint64 jobId, QStringList folders);
    // Throws JobFoldersError, after its console line, when the pair is one no
    // run may use. The disk is asked on a thread of its own.
    QCoro::Task<> _refuseUnusableFolders(QString sourcePath, QString targetPath, QString what);
    QCoro::Task<QList<SyncJob>> _markInterruptedRuns();
    void _resumeInterruptedRuns(const QList<SyncJob>& interrupted);
    // Stores the run's status onto the job as it is stored now (a line, and
    // no write, when the job is gone) and reloads the jobs.
    QCoro::Task<> _storeRunStatus(qint64 jobId, QString jobName, JobStatus status,
                                  std::optional<QDateTime> lastSyncTime = {});

    void _setupUsbDetector();
    void _setupCronScheduler();
    // True while this holder's own analysis or sync of the job is under way.
    bool _hasManualRunFor(qint64 jobId) const;
    // An analysis of the selected job on the dashboard: the plan, its
    // conflicts as incidents (with the warning line), and the in-sync files
    // for the snapshot of the sync that may follow.
    void _showAnalysis(const ChangeAnalysis& analysis, const JobFolders& folders);
    // Reloads the jobs after a change made elsewhere and follows it: the
    // schedules are registered again when a record other than its run status
    // changed; the watches follow the reloaded records (TriggerWiring).
    QCoro::Task<> _refreshFromStore();

    void _onSyncEvent(const SyncProgress& event);
    void _applyPendingProgress();
    static constexpr int progressThrottleMs = 33;
    void _onSyncError(const QString& error);
    QCoro::Task<> _finishSync(SyncProgress finalEvent);
    QCoro::Task<> _failSync(qint64 jobId, QString consoleLine, QString jobName);
    void _cancelSubscription();

    AppDatabase& m_database;
    Options m_options;
    SyncAppState m_state;
    bool m_initializing = true;
    std::exception_ptr m_initError;
    // Why the jobs could not be read at start-up; null when they were.
    std::exception_ptr m_storeUnreadable;

    // The sync started by runSync, from its first step until its finishing
    // steps begin; a cancel or pause before the engine's run exists is kept
    // on it. Shared with the runSync that started it, which can so tell that
    // it was cancelled (and maybe replaced) while it waited.
    std::shared_ptr<ManualSyncRun> m_run;
    QSharedPointer<SyncRun> m_subscribedRun;  // with m_subscription: the subscription to its events
    QList<QMetaObject::Connection> m_subscription;
    // Progress alone (no console line, no change of outcome) comes once per
    // copied file; the state, and the screen that follows it, take it at
    // most once a frame. See _onSyncEvent.
    QTimer* m_progressThrottle = nullptr;

    AutomaticRuns* m_automation = nullptr;  // a child of this holder
    TriggerWiring* m_triggers = nullptr;    // a child of this holder; none without triggers
    RunSources* m_sources = nullptr;        // a child of this holder; none without triggers
    qint64 m_analyzingJobId = 0;  // the job of the analysis while isAnalyzing
    qint64 m_syncingJobId = 0;    // the job of the sync while isSyncing

    // The in-sync files of the last analysis, for the plan it returned.
    SyncPlan m_analyzedPlan;
    SyncPlan m_analyzedChanges;
    QList<InSyncFile> m_analyzedInSync;
    QStringList m_analyzedVanished;
    JobFolders m_analyzedFolders;  // the job's folders the last analysis read

    QTimer* m_outsideChangeTimer = nullptr;
    std::optional<qint64> m_dataVersion;  // the store's change counter at the last check
    // The jobs the schedules and the selected job were last brought up to
    // date with (start-up, the last refresh from the store).
    QList<SyncJob> m_jobsAtLastRefresh;
    bool m_checkingOutside = false;
    bool m_disposed = false;
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::SyncOutcome)
