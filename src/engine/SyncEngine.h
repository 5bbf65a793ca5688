#pragma once

#include "engine/AnalysisScope.h"
#include "engine/ChangeAnalyzer.h"
#include "engine/CopyRules.h"
#include "engine/EnvironmentProfile.h"
#include "engine/MessagePort.h"
#include "engine/PostedCalls.h"
#include "engine/SyncRun.h"
#include "engine/SyncTask.h"
#include "platform/Clock.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileSystem.h"
#include "store/FileSnapshot.h"
#include "store/JobEnums.h"
#include "store/SnapshotTable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

// The sync engine: change analysis and execution of a plan.
//
// Analysis runs on a worker thread and completes back on the caller's thread;
// the logger is called on the caller's thread, in order, before completion.
// The engine's run state is process-wide: one run at a time, further runs wait
// their turn (first come, first served).
class SyncEngine : public QObject {
    Q_OBJECT
public:
    using Logger = std::function<void(const QString&)>;

    static SyncEngine& instance();

    // The plan of the scope (ChangeAnalyzer::analyze), made on the analysis
    // lane. Fails with FileSystemError("Directorio de origen no encontrado",
    // sourcePath) when the source folder of a whole-trees analysis does not
    // exist, once the logger has had every line. The options are the job's:
    // its conflict rule, its direction (a two-way job's analysis reconciles
    // both folders) and, from its copy rules, whether ACLs and extended
    // attributes are compared too. A paths scope writes no logger line.
    static QCoro::Task<ChangeAnalysis> analyze(SnapshotTable snapshot, QString sourcePath, QString targetPath,
                                               AnalysisScope scope, AnalysisOptions options, Logger logger = {});

    // Starts (or queues) a run of the plan and returns its event stream at
    // once. The copy rules are the job's (security attributes, retries of
    // files that change while they are copied).
    QSharedPointer<SyncRun> executeSync(SyncPlan tasks, EnvironmentProfile profile, CopyRules copyRules = {});
    // Starts the copy workers of a run that is about to be planned, while
    // its analysis runs, so that the 100 ms between their starts overlaps
    // the analysis instead of following it. The next run to begin with the
    // same copy rules takes them over (with the spacing they have had);
    // any other, a new call with other rules, dropWorkersAhead() or the end
    // of their lifetime without a run ends them. As many as the processors
    // or the profile allow, whichever is fewer: the run starts more if its
    // sources are on the disk, and ends those it does not need. Nothing is
    // started while a run is under way or waiting.
    void startWorkersAhead(const EnvironmentProfile& profile, const CopyRules& copyRules);
    void dropWorkersAhead();
    bool hasWorkersAhead() const { return _workersAhead != nullptr; }
    // The engine-wide controls act on the run under way.
    void cancel();
    void pause();
    void resume();
    // Controls for one run, whether it is under way or still waiting its
    // turn: a waiting run is withdrawn by cancel (its stream ends with the
    // cancellation event) and starts paused after pause. They never touch
    // another run.
    void cancel(const QSharedPointer<SyncRun>& run);
    void pause(const QSharedPointer<SyncRun>& run);
    void resume(const QSharedPointer<SyncRun>& run);

    const EnvironmentProfile& currentProfile() const;

    // True from executeSync until the final event of the last queued run.
    bool isBusy() const { return _runActive; }

    // The replaceable parts of execution: the disk, the clock of the
    // throttles, and the fixed waits, which tests shorten. The program keeps
    // the defaults. Set only while no run is under way.
    struct Seams {
        FileSystem* fileSystem = nullptr;  // nullptr: the platform's
        const Clock* clock = nullptr;      // nullptr: the system clock
        std::chrono::milliseconds workerStartSpacing{100};
        std::chrono::milliseconds pausePoll{100};
        // Between two tries of a file that changed while it was copied.
        std::chrono::milliseconds changingSourceRetryDelay{ChangingSourceRetries::delay};
        ExtendedAttributes* extendedAttributes = nullptr;  // nullptr: the platform's
        int processors = 0;                                 // 0: the machine's
        // How long workers started ahead wait for their run.
        std::chrono::milliseconds workersAheadLifetime{60000};
    };
    void setSeams(const Seams& seams);
    Seams seams() const;

private:
    struct RunState;
    struct QueuedRun {
        SyncPlan tasks;
        EnvironmentProfile profile;
        QSharedPointer<SyncRun> stream;
        CopyRules copyRules;
    };

    SyncEngine();

    FileSystem& _fileSystem() const;
    const Clock& _clock() const;

    void _beginRun(QueuedRun request);
    QCoro::Task<> _runAsyncSync(SyncPlan tasks, QSharedPointer<SyncRun> stream, EnvironmentProfile profile,
                                CopyRules copyRules);
    QCoro::Task<> _runPhases(std::shared_ptr<RunState> run, SyncPlan tasks);
    QCoro::Task<> _deletePhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> deletes);
    QCoro::Task<> _createTargetFolders(std::shared_ptr<RunState> run, QList<TargetPath> folders);
    QCoro::Task<> _createFoldersOn(QThreadPool& lane, QList<TargetPath> folders);
    QCoro::Task<int> _workerCount(QList<SyncTaskPtr> small);
    int _processors() const;
    std::shared_ptr<RunState> _newRunState(const CopyRules& copyRules);
    // The run of these rules takes over the workers started ahead, or gets
    // a state of its own (and those workers end).
    std::shared_ptr<RunState> _takeWorkersAhead(const CopyRules& copyRules);
    // Starts workers, each followed by the spacing, until the run has its
    // `workerTarget` of them.
    QCoro::Task<> _startWorkers(std::shared_ptr<RunState> run);
    QCoro::Task<> _startWorkersAhead(std::shared_ptr<RunState> run);
    // Drops the workers started ahead once their lifetime has passed.
    void _expireWorkersAhead();
    // Stops the starts under way and ends every worker of the run.
    QCoro::Task<> _endWorkers(std::shared_ptr<RunState> run);
    // `targetFolders` is the folder step under way; no copy is handed out
    // before it has ended.
    QCoro::Task<> _parallelPhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> small,
                                 QCoro::Task<> targetFolders);
    QCoro::Task<> _endParallelPhase(std::shared_ptr<RunState> run);
    QCoro::Task<> _sequentialPhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> large);
    // `attempt`: the tries of this file so far (CopyRules::copyLockedFiles).
    QCoro::Task<> _copyLargeFile(std::shared_ptr<RunState> run, SyncTaskPtr task, int attempt = 0);
    QCoro::Task<> _settleConflicts(std::shared_ptr<RunState> run, QList<SyncTaskPtr> settled);
    QCoro::Task<> _keepAndDelete(std::shared_ptr<RunState> run, SyncTaskPtr task);
    QCoro::Task<> _attributePhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> updates);
    void _tellUnkeptAttributes(RunState& run);
    ExtendedAttributes& _extendedAttributes() const;
    QCoro::Task<> _waitWhilePaused();

    // Reply handling runs on whichever thread delivers the reply (a copy
    // worker's, mostly), with _dispatchMutex held; what it has to tell the
    // run's listeners goes to the coordinating thread through _posted.
    void _dispatchNextTasks(RunState& run);
    void _handleReply(const std::shared_ptr<RunState>& run, const QVariant& message);
    void _handleFinalReply(const std::shared_ptr<RunState>& run, const QString& status, const QVariantMap& reply);
    // A progress-only event (`figuresOnly`) may be replaced by the next one
    // before it reaches the listeners; every other event reaches them.
    void _emitPosted(const std::shared_ptr<RunState>& run, const SyncProgress& event, bool figuresOnly = false);
    void _yieldCancellation(RunState& run);
    void _emit(RunState& run, const SyncProgress& event);
    void _endStream(RunState& run);
    static void _emergencyLog(const QString& text);

    // Process-wide run state. The dispatch state below is shared with the
    // reply handling of the copy workers and guarded by _dispatchMutex; the
    // rest is read and written only on the coordinating thread. The two
    // flags are atomics because the disk work of a run (folder creation,
    // large copies) and the reply handling look at them.
    mutable std::optional<EnvironmentProfile> _currentProfile;
    std::mutex _dispatchMutex;
    // Each worker's copies in flight (a batch: several per worker),
    // insertion-ordered.
    QList<std::pair<MessagePort, SyncTaskPtr>> _activeTaskMap;
    QList<MessagePort> _activeWorkers;
    QList<MessagePort> _idleWorkerPorts;
    QList<SyncTaskPtr> _pendingQueue;
    std::atomic<bool> _isPaused{false};
    std::atomic<bool> _isCancelled{false};
    qint64 _lastCompletionEventMs = 0;
    PostedCalls _posted;

    std::shared_ptr<RunState> _run;  // the run under way, if any
    // Workers started for the next run (startWorkersAhead), with the state
    // that run takes over; the generation tells their expiry whether they
    // are still the ones it was set for.
    std::shared_ptr<RunState> _workersAhead;
    quint64 _workersAheadGeneration = 0;
    bool _runActive = false;
    QList<QueuedRun> _waitingRuns;  // first come, first served
    Seams _seams;
    // One thread for a run's blocking disk work, taken one step at a time.
    QThreadPool _ioLane;
};

}  // namespace corvane
