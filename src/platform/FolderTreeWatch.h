#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvane::platform {

// One change below a watched folder, with full paths built from the watched
// root. A move inside the tree is one `moved` change with both paths; a move
// out of the tree is `removed`, a move into it `created`.
struct FolderChange {
    enum class Kind { created, modified, removed, moved };
    Kind kind = Kind::modified;
    QString path;     // the entry (for a move, where it went)
    QString oldPath;  // for a move, where it was
};

// Why the watch may have missed changes. The watch goes on either way.
struct FolderWatchProblem {
    enum class Kind {
        queueOverflow,  // the system dropped notifications
        watchLimit,     // a folder could not be watched: the per-user limit is reached
    };
    Kind kind = Kind::queueOverflow;
    QString folder;  // the watched root, or the folder left unwatched
    int limit = -1;  // the per-user watch limit when known
};

// Recursive change notifications for a folder tree, delivered on the thread
// that owns the watch (the UI thread). That thread never touches the watched
// folders itself: on a share that stops answering any call on them can block
// for minutes. Every walk of the tree runs on a thread of its own (see
// runOnOwnThread): the first one, which also checks and watches the root, the
// one after the system dropped notifications, and the one of a folder made or
// moved into the tree. While a walk runs, the notifications wait in the
// system's queue, as they would while the owner walked the tree itself; when
// it is done, its watches are taken over, what it found is reported, and the
// notifications are read on in their order. stop() never waits for a walk: the
// walk sees a flag at its next folder and its result is dropped. A queue
// overflow is reported once the walk after it is done, so that whoever runs a
// full scan in answer scans a tree whose later changes are all heard.
//
// Folders created or moved in after the start are watched as soon as their
// walk has run; their watch is added before they are listed, and what the
// listing finds is reported as created (a slice per turn of the event loop, so
// a folder of fifty thousand files does not hold the owner's thread), so
// nothing made in between is lost.
//
// Linux: inotify with one watch per folder. A folder that cannot be watched
// (no permission, the watch limit) is left unwatched and not retried, except
// when an overflow makes the watch walk the tree again. An error of the
// source itself (the root deleted, moved or unmounted, the queue unreadable)
// ends the watch and is reported once through onError.
class FolderTreeWatch : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const FolderChange&)> onChange;
        std::function<void(const FolderWatchProblem&)> onProblem;
        std::function<void(const QString& error)> onError;
        // The root turned out not to be a folder (`notAFolder`), or could not
        // be watched (`error` says why). Nothing is watched after it.
        std::function<void(const QString& error, bool notAFolder)> onStartFailed;
    };

    explicit FolderTreeWatch(QObject* parent = nullptr);
    ~FolderTreeWatch() override;

    // Starts watching `root` and every folder below it, and returns at once:
    // the root is checked and watched by the first walk, which reports a
    // failure through onStartFailed. Returns false, with nothing watched,
    // only when the system gives no notification queue; `error` says why.
    bool start(const QString& root, Handlers handlers, QString* error = nullptr);
    // Safe inside a handler: no handler is called after it. Never waits.
    void stop();

    // From start() until stop(), an error or a failed start.
    bool isActive() const;
    // Every folder below the root has been reached (or found unwatchable).
    bool isComplete() const;
    int watchCount() const;

Q_SIGNALS:
    // The first walk of the tree is done; from now on changes are reported.
    void completed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace corvane::platform
