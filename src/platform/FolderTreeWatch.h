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

// Recursive change notifications for a folder tree, on the calling (UI)
// thread. The root is watched when start() returns; the folders below it are
// reached by a walk on a thread of its own (a large tree takes seconds to
// list). Changes are read once the walk is done (completed()): those made
// meanwhile in folders already reached come then, as they would after a
// walk on this thread.
// Folders created or moved in after the start are watched at once;
// their watch is added before they are listed, and what the listing finds
// is reported as created, so nothing made in between is lost.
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
    };

    explicit FolderTreeWatch(QObject* parent = nullptr);
    ~FolderTreeWatch() override;

    // Starts watching `root` and every folder below it. Returns false, with
    // nothing watched, when the root cannot be watched; `error` says why.
    bool start(const QString& root, Handlers handlers, QString* error = nullptr);
    // Safe inside a handler: no handler is called after it.
    void stop();

    bool isActive() const;
    // Every folder below the root has been reached (or found unwatchable).
    bool isComplete() const;
    int watchCount() const;

Q_SIGNALS:
    // The first walk of the tree is done; from now on changes are reported.
    void completed();

private:
    void takeOverWalk(const std::shared_ptr<void>& walk, quint64 generation);

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace corvane::platform
