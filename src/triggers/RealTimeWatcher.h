#pragma once

#include "platform/FolderTreeWatch.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace corvane {

// Watches one folder tree (one folder of a job: JobWatch) and hands the
// relative paths that changed to its change action once the tree has been
// quiet for a while. Runs on the UI thread, which it never makes wait on the
// folder: whether the folder exists is found out by the watch's first walk,
// on a thread of its own, and a start that fails is reported afterwards
// through the start-failure action.
//
// Wiring: the change action receives the collected paths as an
// insertion-ordered list without duplicates, relative to the watched folder
// with the platform's separators (as the engine's relative paths); it is
// called from a timer and not awaited. The problem action, set once for the
// watcher's life, hears when the system dropped notifications or a folder
// could not be watched because of the watch limit: changes may have been
// missed, so a full run of the job is the safe answer.
class RealTimeWatcher : public QObject {
    Q_OBJECT
public:
    using ChangeAction = std::function<void(const QStringList& relativePaths)>;
    using ProblemAction = std::function<void(const platform::FolderWatchProblem& problem)>;

    struct Timing {
        int quietMs = 2000;         // restarted by every accepted change
        int longestWaitMs = 30000;  // from the first pending path, whatever keeps arriving
    };

    explicit RealTimeWatcher(QObject* parent = nullptr);
    explicit RealTimeWatcher(Timing timing, QObject* parent = nullptr);
    ~RealTimeWatcher() override;

    void startMonitoring(const QString& folder, ChangeAction onChanges);
    void stopMonitoring();
    void setProblemAction(ProblemAction onProblem) { _onProblem = std::move(onProblem); }
    // Set once for the watcher's life: hears why a running watch ended on an
    // error.
    using ErrorAction = std::function<void(const QString& error)>;
    void setErrorAction(ErrorAction onError) { _onError = std::move(onError); }
    // Set once for the watcher's life: hears that the folder given to
    // startMonitoring is not a folder (`folderMissing`) or could not be
    // watched (`error` says why). Nothing is watched after it; a later
    // startMonitoring tries again. A start that stopMonitoring or another
    // start has replaced reports nothing.
    using StartFailedAction = std::function<void(const QString& folder, const QString& error, bool folderMissing)>;
    void setStartFailedAction(StartFailedAction onStartFailed) { _onStartFailed = std::move(onStartFailed); }

    // Set once for the watcher's life: hears that the first walk of the folder
    // given to startMonitoring is done, so every folder of it is watched. A
    // start that stopMonitoring or another start has replaced reports nothing.
    using StartedAction = std::function<void(const QString& folder)>;
    void setStartedAction(StartedAction onStarted) { _onStarted = std::move(onStarted); }

    // From startMonitoring until stopMonitoring, an error or a failed start.
    bool isWatching() const { return _subscription != nullptr; }
    // Every folder of the tree is watched (the first walk runs on a thread
    // of its own after startMonitoring returns).
    bool isWatchingWholeTree() const { return _subscription && _subscription->isComplete(); }
    QString rootPath() const { return _rootPath; }
    int watchCount() const { return _subscription ? _subscription->watchCount() : 0; }
    // Changes are collected and not handed over yet.
    bool hasPendingPaths() const { return !_pendingPaths.isEmpty(); }

    // The ignore rules, tested on the last component of `path` (and rule 6
    // on the whole path).
    static bool isIgnored(const QString& path);

private:
    void onChange(const platform::FolderChange& change);
    void collect(const QString& path);
    void handOver();
    void endSubscription();

    Timing _timing;
    platform::FolderTreeWatch* _subscription = nullptr;
    QTimer _debounceTimer;
    QTimer _longestWaitTimer;
    QStringList _pendingPaths;
    QSet<QString> _pendingSet;
    QString _rootPath;
    ChangeAction _onChanges;
    ProblemAction _onProblem;
    ErrorAction _onError;
    StartFailedAction _onStartFailed;
    StartedAction _onStarted;
};

}  // namespace corvane
