#pragma once

#include "engine/CopyRules.h"
#include "engine/MessagePort.h"
#include "engine/SecurityAttributes.h"
#include "engine/TargetFolderCache.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QByteArray>

#include <QVariantMap>

#include <chrono>
#include <memory>

class QThread;

namespace corvane {

// A copy worker: one thread that copies one file at a time for the engine and
// talks to it only through messages. It opens its own inbox, announces it
// with {"status": "ready", "sendPort": inbox} on the reply port, and then
// serves the commands "copy", "pause", "resume", "cancel" and "shutdown".
// Every "copy" ends with exactly one "completed", "skippedLocked" or "failed"
// reply, preceded by "progress" deltas at most every 100 ms.
//
// The engine may queue several "copy" commands at once (a batch of files
// that follow each other in the plan): they are copied one after the other
// in the order sent, each with its own reply. A pause holds the next copy
// before it opens anything; a cancel ends the copy under way and answers
// every copy still queued with the cancellation, without touching it.
class CopyWorker {
public:
    // On Windows, paths longer than this are refused before anything is
    // touched, well below its 260 so the temporary suffix and a drive prefix
    // still fit. Other platforms apply their own limits (see exceedsPathLimit).
    static constexpr int maxPathLength = 245;
    static constexpr qint64 progressIntervalMs = 100;

    // What a worker needs from outside; both objects must outlive it.
    struct Environment {
        FileSystem* fileSystem = nullptr;
        const Clock* clock = nullptr;
        // How long a paused copy waits on its inbox before it looks again.
        std::chrono::milliseconds pausePoll{100};
        // The run's copy rules: the security attributes' writer (nullptr
        // without the option; it must outlive the worker), and how often
        // and how far apart a file that changed while it was copied is
        // tried again.
        SecurityAttributes* securityAttributes = nullptr;
        int retriesWhileChanging = 0;
        std::chrono::milliseconds retryDelay{ChangingSourceRetries::delay};
    };

    static QString pathTooLongMessage();
    // True when the platform's path rule refuses the path before any attempt.
    static bool exceedsPathLimit(const QString& path);

    // A started worker. The inbox is the same port the worker announces in
    // its "ready" reply; the engine keeps it so that it can shut down a
    // worker whose announcement a cancelled run never read.
    struct Handle {
        QThread* thread = nullptr;
        MessagePort inbox;
    };

    // Starts a worker on a new thread. The thread ends after "shutdown" (and
    // the reply to a copy still running); the caller owns the QThread.
    static Handle start(const MessagePort& replyPort, const Environment& environment);

    // The worker's body; returns after "shutdown". Runs on the calling thread.
    static void _syncWorkerEntryPoint(MessagePort replyPort, Environment environment);

private:
    CopyWorker(MessagePort replyPort, MessagePort inbox, Environment environment);
    static void serve(MessagePort replyPort, MessagePort inbox, Environment environment);

    void run();
    void handle(const QVariant& message);
    // Handles pause/resume/cancel/shutdown; false for anything else.
    bool handleControl(const QString& command);
    // Handles the control commands that arrived; keeps the rest for later.
    void pollInbox(std::chrono::milliseconds wait);
    // `attempt`: the tries of this file so far (CopyRules::copyLockedFiles).
    void copy(const QVariantMap& command, int attempt = 0);
    // Waits the retry delay, still serving pause and cancel; false when a
    // cancel came meanwhile.
    bool waitBeforeRetry();
    // Throws the cancellation error when a cancel arrived; holds while paused.
    void checkpoint();
    // Sends the final reply of a copy, preceded by its last progress delta
    // if one is held back: both reach the engine with one wake-up.
    void replyFinal(const QVariantMap& message);

    // Answers every queued copy with the cancellation.
    void dropDeferredCopies();
    // The root of the source tree of `source` (the full path of the task
    // `taskId`), held open for the files that follow.
    TargetFolder& sourceRootOf(const QString& source, const QString& taskId);

    MessagePort m_reply;
    MessagePort m_inbox;
    Environment m_env;
    // Kept from file to file: the target root and folder last written into,
    // and the transfer buffer.
    TargetFolderCache m_folders;
    QByteArray m_buffer;
    // The target root of the last copy: the files of a run share it.
    QString m_targetRoot;
    // The source root of the last copy, held open like the target's and let
    // go with it when the worker runs out of work (a drive can then go).
    std::unique_ptr<TargetFolder> m_sourceRoot;
    QList<QVariantMap> m_deferred;
    std::optional<QVariantMap> m_lastProgress;
    bool m_paused = false;
    bool m_cancelled = false;
    bool m_shuttingDown = false;
};

}  // namespace corvane
