#include "platform/FolderTreeWatch.h"

#include "platform/OwnThread.h"
#include "platform/RootStatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QMetaObject>
#include <QSocketNotifier>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::platform {

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// Created entries of a moved-in folder, or notifications, handled in one turn
// of the owner's event loop: a few milliseconds of work at most.
constexpr std::size_t kEntriesPerSlice = 1000;
constexpr qint64 kSliceBudgetNs = 4'000'000;

int userWatchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int limit = file.readAll().trimmed().toInt(&ok);
    return ok ? limit : -1;
}

bool isUnder(const QString& path, const QString& folder)
{
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

// Calls `visit` with the full path of every entry of `folder` and whether it
// is a folder, until it returns false. With `foldersOnly` the files, most of
// a tree, cost no path string.
void listFolder(const QString& folder, bool foldersOnly, const std::function<bool(const QString&, bool)>& visit)
{
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (foldersOnly && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        const QString full = folder + QLatin1Char('/') + QFile::decodeName(name);
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            DIR* probe = opendir(QFile::encodeName(full).constData());
            isFolder = probe != nullptr;
            if (probe)
                closedir(probe);
        }
        if (foldersOnly && !isFolder)
            continue;
        if (!visit(full, isFolder))
            break;
    }
    closedir(dir);
}

// The notification queue. Closed when its last user lets go: a walk that
// outlives stop() (stuck on a folder that does not answer) still adds its
// watches to this queue, never to a descriptor number the process has given
// to something else since.
struct Queue {
    int fd = -1;
    ~Queue()
    {
        if (fd >= 0)
            close(fd);
    }
};

// One walk of (part of) the tree, on a thread of its own. The thread only
// adds watches and notes them, with what it listed; the owner takes them over
// on its own thread when the walk is done.
struct Walk {
    enum class Kind {
        first,    // the start: checks and watches the root, then the tree below it
        rescan,   // after an overflow: the whole tree again, for folders left unwatched
        movedIn,  // a folder made or moved into the tree: watched, and its entries reported
    };
    Kind kind = Kind::first;
    QString folder;
    std::atomic<bool> cancelled{false};

    // Results, read by the owner once the walk is done.
    bool notAFolder = false;  // first: the root is not a folder
    int startError = 0;       // the error of the first folder's watch
    std::vector<std::pair<int, QString>> watches;  // watch -> folder, in the order added
    std::vector<QString> entries;                  // movedIn: every entry below the folder
    QString unwatchedForLimit;                     // the first folder refused for the watch limit
    int limit = -1;

    void run(int fd)
    {
        if (kind == Kind::first && rootStatus().kindOf(folder) != EntryKind::Directory) {
            notAFolder = true;
            return;
        }
        const bool reportEntries = kind == Kind::movedIn;
        std::vector<QString> pending{folder};
        bool first = true;
        while (!pending.empty() && !cancelled.load()) {
            const QString next = std::move(pending.back());
            pending.pop_back();
            const int watch = inotify_add_watch(fd, QFile::encodeName(next).constData(), kFolderMask);
            if (watch < 0) {
                const int error = errno;
                if (first)
                    startError = error;
                if (error == ENOSPC && unwatchedForLimit.isEmpty())
                    unwatchedForLimit = next;
                first = false;
                // Not watched: what it holds cannot be followed, so it is not listed either.
                continue;
            }
            first = false;
            watches.emplace_back(watch, next);
            listFolder(next, !reportEntries, [&](const QString& full, bool isFolder) {
                if (reportEntries)
                    entries.push_back(full);
                if (isFolder)
                    pending.push_back(full);
                return !cancelled.load();
            });
        }
        if (!unwatchedForLimit.isEmpty())
            limit = userWatchLimit();
    }
};

// The first half of a rename, kept until the next event tells whether its
// other half is in the tree.
struct MovedAway {
    uint32_t cookie = 0;
    QString path;
    bool isFolder = false;
};

}  // namespace

struct FolderTreeWatch::Private {
    FolderTreeWatch* owner = nullptr;
    std::shared_ptr<Queue> queue;
    QSocketNotifier* notifier = nullptr;
    Handlers handlers;
    QString root;
    int rootWatch = -1;
    QHash<int, QString> pathOfWatch;
    QHash<QString, int> watchOfPath;
    // Bumped by stop(): a handler that stopped the watch ends the processing,
    // and a queued slice of an old watch does nothing.
    quint64 generation = 0;
    bool limitReported = false;
    bool complete = false;

    // The walk under way, if any; the notifications wait meanwhile.
    std::shared_ptr<Walk> walk;
    QFutureWatcher<void>* walkWatcher = nullptr;
    // A moved-in folder's entries still to report, a slice per turn.
    std::shared_ptr<Walk> reporting;
    std::size_t nextEntry = 0;
    // The notifications read but not yet handled: a walk interrupted them.
    QByteArray events;
    qsizetype eventOffset = 0;
    std::optional<MovedAway> movedAway;

    void record(int watch, const QString& folder);
    void startWalk(Walk::Kind kind, const QString& folder);
    void walkDone(const std::shared_ptr<Walk>& done);
    void reportLimit(const Walk& done);
    void reportSlice(quint64 current);
    void pause();
    void resume();

    void forgetWatch(int watch);
    void dropTree(const QString& folder);
    void renameTree(const QString& from, const QString& to);
    // False when the handling must end here: the watch stopped, or a walk began.
    bool handleEvent(const inotify_event* event, quint64 current);
    bool settleMovedAway(quint64 current);
    bool emitChange(FolderChange::Kind kind, const QString& path, const QString& oldPath, quint64 current);
    void fail(const QString& error);
};

void FolderTreeWatch::Private::record(int watch, const QString& folder)
{
    // The same folder reached again (a rescan, a move seen twice) keeps one entry.
    const QString previous = pathOfWatch.value(watch);
    if (!previous.isEmpty() && previous != folder)
        watchOfPath.remove(previous);
    pathOfWatch.insert(watch, folder);
    watchOfPath.insert(folder, watch);
}

void FolderTreeWatch::Private::startWalk(Walk::Kind kind, const QString& folder)
{
    pause();
    auto started = std::make_shared<Walk>();
    started->kind = kind;
    started->folder = folder;
    walk = started;
    const std::shared_ptr<Queue> walkQueue = queue;
    QFuture<void> done = runOnOwnThread([started, walkQueue] { started->run(walkQueue->fd); });
    // The watcher belongs to the owner: once the owner is gone, or the walk
    // dropped (stop() lets go of it), nobody hears the end of the walk.
    walkWatcher = new QFutureWatcher<void>(owner);
    QFutureWatcher<void>* watcher = walkWatcher;
    QObject::connect(watcher, &QFutureWatcher<void>::finished, owner, [this, watcher, started] {
        watcher->deleteLater();
        if (walkWatcher == watcher)
            walkWatcher = nullptr;
        walkDone(started);
    });
    watcher->setFuture(done);
}

void FolderTreeWatch::Private::walkDone(const std::shared_ptr<Walk>& done)
{
    if (done != walk)
        return;
    walk.reset();
    const quint64 current = generation;
    if (done->kind == Walk::Kind::first) {
        // No watch and no error: the walk never ran (no thread to be had).
        if (done->notAFolder || done->startError != 0 || done->watches.empty()) {
            const std::function<void(const QString&, bool)> onStartFailed = handlers.onStartFailed;
            const QString error = done->notAFolder ? QString() : QString::fromLocal8Bit(std::strerror(done->startError));
            owner->stop();
            if (onStartFailed)
                onStartFailed(error, done->notAFolder);
            return;
        }
        rootWatch = done->watches.front().first;
    }
    for (const auto& [watch, folder] : done->watches)
        record(watch, folder);

    if (done->kind == Walk::Kind::first) {
        complete = true;
        notifier = new QSocketNotifier(queue->fd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, [this] { resume(); });
        reportLimit(*done);
        if (generation != current)
            return;
        Q_EMIT owner->completed();
        return;
    }
    if (done->kind == Walk::Kind::rescan) {
        // Reported once the folders are watched again, so that the full run
        // this starts scans a tree whose later changes are all heard.
        if (handlers.onProblem)
            handlers.onProblem({FolderWatchProblem::Kind::queueOverflow, root, -1});
        if (generation != current)
            return;
        // Folders made while events were lost may be unwatched: the limit
        // counts again.
        limitReported = false;
        reportLimit(*done);
        if (generation != current)
            return;
        resume();
        return;
    }
    reportLimit(*done);
    if (generation != current)
        return;
    reporting = done;
    nextEntry = 0;
    reportSlice(current);
}

void FolderTreeWatch::Private::reportLimit(const Walk& done)
{
    if (done.unwatchedForLimit.isEmpty() || limitReported || !handlers.onProblem)
        return;
    limitReported = true;
    handlers.onProblem({FolderWatchProblem::Kind::watchLimit, done.unwatchedForLimit, done.limit});
}

void FolderTreeWatch::Private::reportSlice(quint64 current)
{
    if (generation != current || !reporting)
        return;
    QElapsedTimer spent;
    spent.start();
    const std::vector<QString>& entries = reporting->entries;
    const std::size_t end = std::min(entries.size(), nextEntry + kEntriesPerSlice);
    while (nextEntry < end) {
        if (!emitChange(FolderChange::Kind::created, entries[nextEntry++], QString(), current))
            return;
        if (spent.nsecsElapsed() > kSliceBudgetNs)
            break;
    }
    if (nextEntry < entries.size()) {
        QMetaObject::invokeMethod(owner, [this, current] { reportSlice(current); }, Qt::QueuedConnection);
        return;
    }
    reporting.reset();
    resume();
}

void FolderTreeWatch::Private::pause()
{
    if (notifier)
        notifier->setEnabled(false);
}

// Handles what is left of the notifications read before a walk, then reads
// on until the queue is empty, a walk begins or the watch ends. A long burst
// (a full queue holds sixteen thousand) is handled a few milliseconds per
// turn of the event loop; the rest waits, in order, for the next turn.
void FolderTreeWatch::Private::resume()
{
    if (walk || reporting || !queue)
        return;
    const quint64 current = generation;
    QElapsedTimer spent;
    spent.start();
    const auto outOfTime = [&] {
        if (spent.nsecsElapsed() <= kSliceBudgetNs)
            return false;
        pause();
        QMetaObject::invokeMethod(
            owner,
            [this, current] {
                if (generation == current)
                    resume();
            },
            Qt::QueuedConnection);
        return true;
    };
    for (;;) {
        if (outOfTime())
            return;
        if (eventOffset >= events.size()) {
            alignas(inotify_event) char buffer[64 * 1024];
            const ssize_t length = read(queue->fd, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    break;
                fail(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            if (length == 0)
                break;
            events = QByteArray(buffer, length);
            eventOffset = 0;
        }
        while (eventOffset < events.size()) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.constData() + eventOffset);
            eventOffset += qsizetype(sizeof(inotify_event) + event->len);
            if (!handleEvent(event, current) || (eventOffset < events.size() && outOfTime()))
                return;
        }
        // The kernel queues the two halves of a rename next to each other; a
        // half left alone at the end of a read is a move out of the tree (or
        // one whose other half comes later and is taken as a move in).
        if (!settleMovedAway(current))
            return;
    }
    if (notifier)
        notifier->setEnabled(true);
}

bool FolderTreeWatch::Private::settleMovedAway(quint64 current)
{
    if (!movedAway)
        return true;
    const MovedAway away = *std::exchange(movedAway, std::nullopt);
    if (away.isFolder)
        dropTree(away.path);
    return emitChange(FolderChange::Kind::removed, away.path, QString(), current);
}

bool FolderTreeWatch::Private::handleEvent(const inotify_event* event, quint64 current)
{
    const bool completesMove = movedAway && (event->mask & IN_MOVED_TO) && event->cookie == movedAway->cookie;
    if (!completesMove && !settleMovedAway(current))
        return false;

    if (event->mask & IN_Q_OVERFLOW) {
        startWalk(Walk::Kind::rescan, root);
        return false;
    }
    if (event->wd == rootWatch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        fail(QStringLiteral("La carpeta vigilada ya no está disponible: %1").arg(root));
        return false;
    }
    if (event->mask & IN_IGNORED) {
        forgetWatch(event->wd);
        return true;
    }
    const auto folder = pathOfWatch.constFind(event->wd);
    if (folder == pathOfWatch.constEnd() || event->len == 0)
        return true;
    const QString full = *folder + QLatin1Char('/') + QFile::decodeName(event->name);
    const bool isFolder = event->mask & IN_ISDIR;
    bool alive = true;

    if (event->mask & IN_MOVED_FROM) {
        movedAway = MovedAway{event->cookie, full, isFolder};
    } else if (completesMove) {
        const MovedAway from = *std::exchange(movedAway, std::nullopt);
        if (isFolder)
            renameTree(from.path, full);
        alive = emitChange(FolderChange::Kind::moved, full, from.path, current);
    } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        alive = emitChange(FolderChange::Kind::created, full, QString(), current);
        if (alive && isFolder) {
            startWalk(Walk::Kind::movedIn, full);
            return false;
        }
    } else if (event->mask & IN_DELETE) {
        if (isFolder)
            dropTree(full);
        alive = emitChange(FolderChange::Kind::removed, full, QString(), current);
    } else if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
        alive = emitChange(FolderChange::Kind::modified, full, QString(), current);
    }
    return alive && generation == current;
}

void FolderTreeWatch::Private::forgetWatch(int watch)
{
    const QString path = pathOfWatch.take(watch);
    if (watchOfPath.value(path, -1) == watch)
        watchOfPath.remove(path);
}

void FolderTreeWatch::Private::dropTree(const QString& folder)
{
    const QList<int> watches = pathOfWatch.keys();
    for (const int watch : watches) {
        const QString path = pathOfWatch.value(watch);
        if (path == folder || isUnder(path, folder)) {
            inotify_rm_watch(queue->fd, watch);
            forgetWatch(watch);
        }
    }
}

void FolderTreeWatch::Private::renameTree(const QString& from, const QString& to)
{
    const QList<int> watches = pathOfWatch.keys();
    for (const int watch : watches) {
        const QString path = pathOfWatch.value(watch);
        if (path == from || isUnder(path, from)) {
            const QString moved = to + path.mid(from.size());
            forgetWatch(watch);
            pathOfWatch.insert(watch, moved);
            watchOfPath.insert(moved, watch);
        }
    }
}

bool FolderTreeWatch::Private::emitChange(FolderChange::Kind kind, const QString& path, const QString& oldPath,
                                          quint64 current)
{
    if (handlers.onChange)
        handlers.onChange({kind, path, oldPath});
    return generation == current;
}

void FolderTreeWatch::Private::fail(const QString& error)
{
    const std::function<void(const QString&)> onError = handlers.onError;
    owner->stop();
    if (onError)
        onError(error);
}

FolderTreeWatch::FolderTreeWatch(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->owner = this;
}

FolderTreeWatch::~FolderTreeWatch()
{
    stop();
}

bool FolderTreeWatch::start(const QString& root, Handlers handlers, QString* error)
{
    stop();
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    d->queue = std::make_shared<Queue>();
    d->queue->fd = fd;
    d->root = folder;
    d->handlers = std::move(handlers);
    d->limitReported = false;
    d->complete = false;
    d->startWalk(Walk::Kind::first, folder);
    return true;
}

void FolderTreeWatch::stop()
{
    ++d->generation;
    if (d->walk) {
        // Its thread ends at its next folder, or whenever its call returns.
        d->walk->cancelled = true;
        d->walk.reset();
    }
    if (d->walkWatcher) {
        // Maybe inside its own signal: let it go later.
        d->walkWatcher->disconnect();
        d->walkWatcher->deleteLater();
        d->walkWatcher = nullptr;
    }
    d->reporting.reset();
    d->events.clear();
    d->eventOffset = 0;
    d->movedAway.reset();
    d->complete = false;
    if (d->notifier) {
        d->notifier->setEnabled(false);
        d->notifier->deleteLater();
        d->notifier = nullptr;
    }
    d->queue.reset();
    d->pathOfWatch.clear();
    d->watchOfPath.clear();
    d->rootWatch = -1;
    d->root.clear();
    d->handlers = {};
}

bool FolderTreeWatch::isActive() const
{
    return d->queue != nullptr;
}

bool FolderTreeWatch::isComplete() const
{
    return d->complete;
}

int FolderTreeWatch::watchCount() const
{
    return int(d->pathOfWatch.size());
}

}  // namespace corvane::platform
