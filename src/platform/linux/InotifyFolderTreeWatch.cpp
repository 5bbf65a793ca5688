#include "platform/FolderTreeWatch.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QSocketNotifier>

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::platform {

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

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

// The first walk of a tree, made on a thread of its own: a tree of a
// million files takes seconds to list, and the user interface must not wait
// for it. The thread only adds watches and notes them; the owner takes them
// over on its own thread when the walk is done. Events that arrive meanwhile
// wait in the kernel's queue, as they would while a walk on the owner's
// thread ran.
struct InitialWalk {
    std::atomic<bool> cancelled{false};
    std::vector<std::pair<int, QString>> watches;  // watch -> folder, in the order added
    QString unwatchedForLimit;                     // the first folder refused for the watch limit

    void run(int fd, const QString& root)
    {
        std::vector<QString> pending{root};
        while (!pending.empty() && !cancelled.load()) {
            const QString next = std::move(pending.back());
            pending.pop_back();
            if (next != root) {
                const int watch = inotify_add_watch(fd, QFile::encodeName(next).constData(), kFolderMask);
                if (watch < 0) {
                    if (errno == ENOSPC && unwatchedForLimit.isEmpty())
                        unwatchedForLimit = next;
                    // Not watched: what it holds cannot be followed, so it is not listed either.
                    continue;
                }
                watches.emplace_back(watch, next);
            }
            listFolder(next, true, [&pending](const QString& full, bool) {
                pending.push_back(full);
                return true;
            });
        }
    }
};

}  // namespace

struct FolderTreeWatch::Private {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    Handlers handlers;
    QString root;
    int rootWatch = -1;
    QHash<int, QString> pathOfWatch;
    QHash<QString, int> watchOfPath;
    // Bumped by stop(): a handler that stopped the watch ends the processing.
    quint64 generation = 0;
    bool limitReported = false;
    std::shared_ptr<InitialWalk> walk;
    std::thread walker;
    bool complete = false;

    void record(int watch, const QString& folder);
    void endWalk();

    bool add(const QString& folder, int* failure);
    void addTree(const QString& folder, bool reportEntries, quint64 current);
    void forgetWatch(int watch);
    void dropTree(const QString& folder);
    void renameTree(const QString& from, const QString& to);
    void readEvents(FolderTreeWatch* owner);
    bool emitChange(FolderChange::Kind kind, const QString& path, const QString& oldPath, quint64 current);
    void fail(FolderTreeWatch* owner, const QString& error);
};

bool FolderTreeWatch::Private::add(const QString& folder, int* failure)
{
    const int watch = inotify_add_watch(fd, QFile::encodeName(folder).constData(), kFolderMask);
    if (watch < 0) {
        *failure = errno;
        return false;
    }
    record(watch, folder);
    return true;
}

void FolderTreeWatch::Private::record(int watch, const QString& folder)
{
    // The same folder reached again (a rescan, a move seen twice) keeps one entry.
    const QString previous = pathOfWatch.value(watch);
    if (!previous.isEmpty() && previous != folder)
        watchOfPath.remove(previous);
    pathOfWatch.insert(watch, folder);
    watchOfPath.insert(folder, watch);
}

// Stops the first walk, if one runs, and waits for its thread: the walk uses
// the queue's descriptor, which must stay open until then. A walk stops
// after the folder in hand.
void FolderTreeWatch::Private::endWalk()
{
    if (walk)
        walk->cancelled = true;
    if (walker.joinable())
        walker.join();
    walk.reset();
}

// Watches `folder` and every folder below it, each before it is listed.
void FolderTreeWatch::Private::addTree(const QString& folder, bool reportEntries, quint64 current)
{
    std::vector<QString> pending{folder};
    while (!pending.empty() && generation == current) {
        const QString next = std::move(pending.back());
        pending.pop_back();
        int failure = 0;
        if (!add(next, &failure)) {
            if (failure == ENOSPC && !limitReported && handlers.onProblem) {
                limitReported = true;
                handlers.onProblem({FolderWatchProblem::Kind::watchLimit, next, userWatchLimit()});
            }
            // Not watched: what it holds cannot be followed, so it is not listed either.
            continue;
        }
        listFolder(next, !reportEntries, [&](const QString& full, bool isFolder) {
            if (reportEntries && !emitChange(FolderChange::Kind::created, full, QString(), current))
                return false;
            if (isFolder)
                pending.push_back(full);
            return true;
        });
    }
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
            inotify_rm_watch(fd, watch);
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

void FolderTreeWatch::Private::fail(FolderTreeWatch* owner, const QString& error)
{
    const std::function<void(const QString&)> onError = handlers.onError;
    owner->stop();
    if (onError)
        onError(error);
}

void FolderTreeWatch::Private::readEvents(FolderTreeWatch* owner)
{
    const quint64 current = generation;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return;
            fail(owner, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (length == 0)
            return;

        // The kernel queues the two halves of a rename next to each other;
        // a half left alone is a move out of the tree (or, at the end of a
        // read, one whose other half comes later and is taken as a move in).
        struct MovedAway {
            uint32_t cookie = 0;
            QString path;
            bool isFolder = false;
        };
        std::optional<MovedAway> movedAway;
        const auto settleMovedAway = [&]() {
            if (!movedAway)
                return true;
            const MovedAway away = *std::exchange(movedAway, std::nullopt);
            if (away.isFolder)
                dropTree(away.path);
            return emitChange(FolderChange::Kind::removed, away.path, QString(), current);
        };

        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);

            const bool completesMove = movedAway && (event->mask & IN_MOVED_TO) && event->cookie == movedAway->cookie;
            if (!completesMove && !settleMovedAway())
                return;

            if (event->mask & IN_Q_OVERFLOW) {
                if (handlers.onProblem)
                    handlers.onProblem({FolderWatchProblem::Kind::queueOverflow, root, -1});
                if (generation != current)
                    return;
                // Folders made while events were lost may be unwatched.
                limitReported = false;
                addTree(root, false, current);
                if (generation != current)
                    return;
                continue;
            }
            if (event->wd == rootWatch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
                fail(owner, QStringLiteral("La carpeta vigilada ya no está disponible: %1").arg(root));
                return;
            }
            if (event->mask & IN_IGNORED) {
                forgetWatch(event->wd);
                continue;
            }
            const auto folder = pathOfWatch.constFind(event->wd);
            if (folder == pathOfWatch.constEnd() || event->len == 0)
                continue;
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
                if (alive && isFolder)
                    addTree(full, true, current);
            } else if (event->mask & IN_DELETE) {
                if (isFolder)
                    dropTree(full);
                alive = emitChange(FolderChange::Kind::removed, full, QString(), current);
            } else if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
                alive = emitChange(FolderChange::Kind::modified, full, QString(), current);
            }
            if (!alive || generation != current)
                return;
        }
        if (!settleMovedAway())
            return;
    }
}

FolderTreeWatch::FolderTreeWatch(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {}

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
    d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int failure = 0;
    if (!d->add(folder, &failure)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        stop();
        return false;
    }
    d->root = folder;
    d->rootWatch = d->watchOfPath.value(folder);
    d->handlers = std::move(handlers);
    d->limitReported = false;
    d->complete = false;
    auto walk = std::make_shared<InitialWalk>();
    d->walk = walk;
    const quint64 generation = d->generation;
    // The thread ends before this object can: stop() and the destructor wait
    // for it, and a queued call to a deleted object is dropped.
    d->walker = std::thread([this, walk, generation, fd = d->fd, folder] {
        walk->run(fd, folder);
        QMetaObject::invokeMethod(this, [this, walk, generation] { takeOverWalk(walk, generation); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void FolderTreeWatch::takeOverWalk(const std::shared_ptr<void>& done, quint64 generation)
{
    if (generation != d->generation || done != d->walk)
        return;
    if (d->walker.joinable())
        d->walker.join();
    const std::shared_ptr<InitialWalk> walk = std::exchange(d->walk, nullptr);
    for (const auto& [watch, folder] : walk->watches)
        d->record(watch, folder);
    d->complete = true;
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->readEvents(this); });
    if (!walk->unwatchedForLimit.isEmpty() && !d->limitReported && d->handlers.onProblem) {
        d->limitReported = true;
        d->handlers.onProblem({FolderWatchProblem::Kind::watchLimit, walk->unwatchedForLimit, userWatchLimit()});
    }
    Q_EMIT completed();
}

void FolderTreeWatch::stop()
{
    ++d->generation;
    d->endWalk();
    d->complete = false;
    if (d->notifier) {
        d->notifier->setEnabled(false);
        d->notifier->deleteLater();
        d->notifier = nullptr;
    }
    if (d->fd >= 0) {
        close(d->fd);
        d->fd = -1;
    }
    d->pathOfWatch.clear();
    d->watchOfPath.clear();
    d->rootWatch = -1;
    d->root.clear();
    d->handlers = {};
}

bool FolderTreeWatch::isActive() const
{
    return d->fd >= 0;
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
