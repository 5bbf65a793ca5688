#pragma once

#include "engine/SyncRun.h"
#include "platform/Clock.h"
#include "state/RunOutcome.h"
#include "state/RunSources.h"
#include "state/TransferEstimate.h"
#include "triggers/RunRequest.h"
#include "state/SyncAppState.h"
#include "store/JobFolders.h"
#include "store/SyncJobsCompanion.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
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
class JobRun;
class RunScheduler;
class SyncScheduler;
class TriggerWiring;
class UsbDetector;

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

// The centre of the program: holds the current SyncAppState, replaces it as a
// whole on every change and tells its listeners (stateChanged, synchronously,
// on the UI thread). Owns the job store connection it is given for its life
// and the RunScheduler every run goes through; the dashboard's part of the
// state follows the selected job's full run (its JobRun).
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
    // Whether a run of the job is under way in this program.
    bool hasRunFor(qint64 jobId) const;

    // Asks the scheduler for a run and completes when the run that carried
    // it out has ended (one held behind a run under way included). Throws
    // UnknownJobError for a job that is not in the list.
    QCoro::Task<RunOutcome> run(RunRequest request);
    // A run of the person's that only analyses; the plan (empty when the
    // analysis failed or was refused).
    QCoro::Task<SyncPlan> runAnalysis(qint64 jobId);
    // The run the dashboard follows (the selected job's).
    QCoro::Task<> cancelSync();
    void pauseSync();
    void resumeSync();

    void dispose();

    // The one place runs start: the run button, corvane-cli and every
    // trigger source hand their requests to it.
    RunScheduler& runScheduler() { return *m_scheduler; }
    // The triggers it drives; nullptr when started without them.
    TriggerWiring* triggerWiring() { return m_triggers; }
    // The interval, network and idle sources; nullptr when started without triggers.
    RunSources* runSources() { return m_sources; }
    // Whether this desktop tells how long nobody has used it (the idle
    // option does nothing where it does not).
    bool isIdleTimeAvailable() const { return m_sources && m_sources->isIdleTimeAvailable(); }

    // For the trigger wiring and the run sources: the store, a console
    // line, the job as listed now, a new read of the jobs, the watches that
    // stopped.
    AppDatabase& database() { return m_database; }
    void log(const QString& message) { _log(message); }
    std::optional<SyncJob> findJob(qint64 id) const { return _findJob(id); }
    QCoro::Task<> reloadJobs() { return _loadJobs(); }
    void setStoppedWatchJobIds(const QSet<qint64>& jobIds);

Q_SIGNALS:
    void stateChanged(const corvane::SyncAppState& state);
    // A run of a job has ended (after its finishing steps), whoever started it.
    void runEnded(qint64 jobId, const corvane::RunOutcome& outcome);
    // The start-up sequence has ended, successfully or not.
    void startupFinished();

private:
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
    QCoro::Task<QList<qint64>> _interruptedRunsToCatchUp();
    void _catchUpInterruptedRuns(const QList<qint64>& interrupted);

    void _setupUsbDetector();
    void _setupCronScheduler();
    // The dashboard follows a run of the selected job from its start to its
    // end: phases, the plan and its conflicts, progress.
    void _onRunStarted(JobRun* run);
    void _onFollowedPhase(int phase);
    void _showAnalysis(const ChangeAnalysis& analysis);
    void _onFollowedEnded(const RunOutcome& outcome);
    // Reloads the jobs after a change made elsewhere and follows it: the
    // schedules are registered again when a record other than its run status
    // changed; the watches follow the reloaded records (TriggerWiring).
    QCoro::Task<> _refreshFromStore();

    void _onSyncEvent(const SyncProgress& event);
    void _applyPendingProgress();
    // The figures of one taken event. The percentage counts bytes (a large
    // file moves it as it is copied), files only when the run has no bytes
    // to copy; the affected files are the ones handled so far.
    SyncAppState::Changes _progressFigures(const SyncProgress& event) const;
    static constexpr int progressThrottleMs = 33;
    void _stopFollowing();

    AppDatabase& m_database;
    Options m_options;
    SyncAppState m_state;
    bool m_initializing = true;
    std::exception_ptr m_initError;
    // Why the jobs could not be read at start-up; null when they were.
    std::exception_ptr m_storeUnreadable;

    // The run the dashboard follows, and what the state takes from it.
    struct Followed {
        QPointer<JobRun> run;
        QList<QMetaObject::Connection> connections;
        QList<SyncTaskPtr> incidents;  // the analysis' conflicts, then the skipped files
        QSet<QString> incidentIds;
        QHash<QString, SyncTaskPtr> changesById;  // built at the first skip
        SyncPlan changes;
        // The latest progress-only event held back by the state's throttle.
        std::optional<SyncProgress> pendingProgress;
        // The bytes copied and the time left, from the events taken.
        std::optional<TransferEstimate> estimate;
        QSet<QString> droppedIds;  // the copies given up, each dropped from the estimate once
        int tasksToRun = 0;        // the changes the engine carries out (every one but the identical)
        bool syncing = false;
    };
    Followed m_followed;
    // Progress alone (no console line, no change of outcome) comes once per
    // copied file; the state, and the screen that follows it, take it at
    // most once a frame. See _onSyncEvent.
    QTimer* m_progressThrottle = nullptr;

    RunScheduler* m_scheduler = nullptr;  // a child of this holder
    TriggerWiring* m_triggers = nullptr;  // a child of this holder; none without triggers
    RunSources* m_sources = nullptr;      // a child of this holder; none without triggers

    QTimer* m_outsideChangeTimer = nullptr;
    std::optional<qint64> m_dataVersion;  // the store's change counter at the last check
    // The jobs the schedules and the selected job were last brought up to
    // date with (start-up, the last refresh from the store).
    QList<SyncJob> m_jobsAtLastRefresh;
    bool m_checkingOutside = false;
    bool m_disposed = false;
};

}  // namespace corvane

