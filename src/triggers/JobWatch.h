#pragma once

#include "platform/FolderTreeWatch.h"
#include "store/SyncJob.h"
#include "triggers/RealTimeWatcher.h"
#include "triggers/RunRequest.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// The real-time watch of one job, whichever job is selected on the screen:
// its source folder, and for a two-way job its target folder too (a
// RealTimeWatcher per folder, each with its own watch limit and overflow
// handling). It knows nothing of runs: what it sees becomes RunRequests
// (origin realTime) for the run queue.
//
// - The relative paths changed in either folder go into one partial request:
//   a batch one folder hands over waits while the other folder still has
//   changes pending (at most that watcher's longest wait), so a change made on
//   both sides at once gives one run.
// - A watch that begins (not one that goes on over the same folders) asks for
//   a full run once every folder of it is watched: what changed while nobody
//   watched is caught up.
// - Dropped notifications or the watch limit: changes may have been missed,
//   so a full run.
// - A watch that cannot start, or stops on an error (the folder deleted, the
//   drive removed), says so once, shows as stopped, and is tried again every
//   `retryMs` until it works or the owner stops it.
//
// A run's own writes land in the watched folders too (B of a two-way job; A
// when a two-way run copies back): they come back as one more partial
// request. That run compares the paths with the snapshot the first run
// wrote, finds them in sync, writes nothing, and so gives no further change:
// it cannot loop. (Only a run that writes gives the watcher something to
// report.)
//
// Every console line names the job.
class JobWatch : public QObject {
    Q_OBJECT
public:
    struct Actions {
        RunRequestSink request;
        std::function<void(const QString& line)> log;
        // The watch stopped (true) or works again (false).
        std::function<void(qint64 jobId, bool stopped)> stoppedChanged;
    };

    JobWatch(SyncJob job, RealTimeWatcher::Timing timing, int retryMs, Actions actions, QObject* parent = nullptr);
    ~JobWatch() override;

    // The folders a job's real-time watch covers.
    static QStringList foldersOf(const SyncJob& job);

    // Takes the job's new record. The watch goes on when it covers the same
    // folders (also while a stopped watch waits for its next try); otherwise
    // it starts afresh on the new folders, with its catch-up run.
    void follow(const SyncJob& job);
    void stop();

    const SyncJob& job() const { return m_job; }
    QStringList folders() const { return m_folders; }
    // Every folder has a watch (started, maybe still walking).
    bool isWatching() const;
    // Every folder of every watched tree is watched.
    bool isWatchingWholeTree() const;
    bool isStopped() const { return m_stopped; }
    bool isRetryPending() const { return m_retryTimer.isActive(); }
    int retryIntervalMs() const { return m_retryTimer.interval(); }
    const RealTimeWatcher& watcher(int index) const { return *m_watchers.at(size_t(index)); }

    // What a watcher reports when changes may have been missed: a line that
    // says why, and a full run of the job.
    void handleProblem(const platform::FolderWatchProblem& problem);

private:
    void _start(bool retrying);
    void _stopWatchers();
    void _onChanges(const QStringList& paths);
    void _onStarted(int index, const QString& folder);
    void _onStartFailed(int index, const QString& folder, const QString& error, bool folderMissing);
    void _onError(int index, const QString& error);
    void _retry();
    void _setStopped(bool stopped);
    void _requestFull();

    SyncJob m_job;
    QStringList m_folders;  // the folders the watchers were started on
    RealTimeWatcher::Timing m_timing;
    Actions m_actions;
    std::vector<std::unique_ptr<RealTimeWatcher>> m_watchers;
    std::vector<bool> m_started;  // the first walk of each folder is done
    QStringList m_pending;        // paths handed over, waiting for the other folder's batch
    bool m_catchUpPending = false;
    bool m_retrying = false;
    bool m_stopped = false;
    QTimer m_retryTimer;
};

}  // namespace corvane
