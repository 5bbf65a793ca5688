#include "engine/CopyWorker.h"

#include "engine/JobRoots.h"
#include "engine/SafeFileCopy.h"
#include "engine/WorkerProtocol.h"
#include "platform/SystemPaths.h"

#include <QDeadlineTimer>
#include <QThread>

namespace corvane {

namespace P = WorkerProtocol;

namespace {

CopyWorker::Environment withSystemParts(CopyWorker::Environment environment)
{
    if (!environment.fileSystem)
        environment.fileSystem = &systemFileSystem();
    if (!environment.clock)
        environment.clock = &systemClock();
    return environment;
}

}  // namespace

QString CopyWorker::pathTooLongMessage()
{
    return QStringLiteral("Ruta demasiado larga (excede el límite nativo de 260 caracteres de Windows). "
                          "Acorte el nombre de las carpetas o archivos.");
}

bool CopyWorker::exceedsPathLimit(const QString& path)
{
#ifdef Q_OS_WIN
    return path.size() > maxPathLength;
#else
    // Linux has no such limit worth a rule of its own: the system refuses a
    // name over 255 bytes or a path it cannot resolve, and that refusal is
    // reported with its own reason.
    Q_UNUSED(path);
    return false;
#endif
}

CopyWorker::CopyWorker(MessagePort replyPort, MessagePort inbox, Environment environment)
    : m_reply(std::move(replyPort)),
      m_inbox(std::move(inbox)),
      m_env(withSystemParts(environment)),
      m_folders(*m_env.fileSystem)
{
}

CopyWorker::Handle CopyWorker::start(const MessagePort& replyPort, const Environment& environment)
{
    Handle handle;
    handle.inbox = MessagePort::open();
    handle.thread = QThread::create(&CopyWorker::serve, replyPort, handle.inbox, environment);
    handle.thread->setObjectName(QStringLiteral("CopyWorker"));
    handle.thread->start();
    return handle;
}

void CopyWorker::_syncWorkerEntryPoint(MessagePort replyPort, Environment environment)
{
    serve(std::move(replyPort), MessagePort::open(), environment);
}

void CopyWorker::serve(MessagePort replyPort, MessagePort inbox, Environment environment)
{
    CopyWorker worker(std::move(replyPort), std::move(inbox), environment);
    worker.run();
}

void CopyWorker::replyFinal(const QVariantMap& message)
{
    if (m_lastProgress)
        m_reply.send(*std::exchange(m_lastProgress, std::nullopt), message);
    else
        m_reply.send(message);
}

void CopyWorker::run()
{
    m_reply.send(P::readyReply(m_inbox));
    while (!m_shuttingDown) {
        if (!m_deferred.isEmpty()) {
            handle(m_deferred.takeFirst());
            continue;
        }
        std::optional<QVariant> message = m_inbox.tryReceive();
        if (!message) {
            // Out of work: the folder of the last file is let go; the next
            // batch may well go elsewhere.
            m_folders.releaseFolder();
            m_sourceRoot.reset();
            message = m_inbox.receive(std::chrono::milliseconds(-1));
            if (!message)
                break;
        }
        handle(*message);
    }
    m_inbox.close();
}

void CopyWorker::handle(const QVariant& message)
{
    const std::optional<QVariantMap> map = P::asMap(message);
    if (!map)
        return;
    const QString command = map->value(P::command).toString();
    if (command == P::copy)
        copy(*map);
    else
        handleControl(command);
}

bool CopyWorker::handleControl(const QString& command)
{
    if (command == P::pause)
        m_paused = true;
    else if (command == P::resume)
        m_paused = false;
    else if (command == P::cancel) {
        m_cancelled = true;
        dropDeferredCopies();
    }
    else if (command == P::shutdown) {
        m_shuttingDown = true;
        m_inbox.close();
    } else
        return false;
    return true;
}

void CopyWorker::pollInbox(std::chrono::milliseconds wait)
{
    while (std::optional<QVariant> message = m_inbox.receive(wait)) {
        wait = std::chrono::milliseconds(0);
        const std::optional<QVariantMap> map = P::asMap(*message);
        if (!map)
            continue;
        // Copies queued behind the one under way wait their turn.
        const QString command = map->value(P::command).toString();
        if (command == P::copy)
            m_deferred.append(*map);
        else
            handleControl(command);
    }
}

void CopyWorker::checkpoint()
{
    pollInbox(std::chrono::milliseconds(0));
    if (m_cancelled)
        throw SafeFileCopy::cancellationError();
    while (m_paused) {
        // Woken early by any command, so a resume or cancel acts at once.
        pollInbox(m_env.pausePoll);
        if (m_cancelled)
            throw SafeFileCopy::cancellationError();
        if (m_shuttingDown && m_paused) {
            // Nobody will resume a worker whose inbox is closed.
            throw SafeFileCopy::cancellationError();
        }
    }
}

void CopyWorker::dropDeferredCopies()
{
    const QString cancelled = SafeFileCopy::cancellationError().message();
    for (const QVariantMap& command : std::exchange(m_deferred, {}))
        m_reply.send(P::skippedReply(command.value(P::taskId).toString(), cancelled));
}

void CopyWorker::copy(const QVariantMap& command, int attempt)
{
    m_cancelled = false;
    const QString taskId = command.value(P::taskId).toString();
    const QString source = command.value(P::sourceFullPath).toString();
    const QString target = command.value(P::targetFullPath).toString();
    const qint64 chunkSize = command.value(P::chunkSize).toLongLong();
    const bool createDirs = command.value(P::shouldCreateDirs).toBool();
    const QVariant modified = command.value(P::lastModifiedSource);
    const std::optional<qint64> modifiedMs =
        modified.isNull() || !modified.isValid() ? std::nullopt : std::optional<qint64>(modified.toLongLong());

    if (exceedsPathLimit(source) || exceedsPathLimit(target)) {
        replyFinal(P::skippedReply(taskId, pathTooLongMessage()));
        return;
    }

    FileSystem& fs = *m_env.fileSystem;
    TargetPath targetPath;
    try {
        targetPath = JobRoots::targetPathOf(target, taskId, m_targetRoot);
        m_targetRoot = targetPath.root;
    } catch (const FileSystemError& error) {
        replyFinal(P::failedReply(taskId, error.toString()));
        return;
    }
    try {
        if (createDirs)
            fs.createFolders(targetPath.parent());
    } catch (const FileSystemError& error) {
        replyFinal(P::skippedReply(taskId, error.message(), error.isFileInUse()));
        return;
    } catch (const std::exception& error) {
        replyFinal(P::failedReply(taskId, QString::fromLocal8Bit(error.what())));
        return;
    }
    SafeFileCopy file(fs, source, targetPath, chunkSize, &m_folders, &m_buffer);
    file.carrySecurityAttributes(m_env.securityAttributes, taskId);
    // A retry of a file that kept changing while it was read (the locked-files
    // option) takes the source as it now is, and says what it copied.
    const std::optional<SeenFile> seenSource = P::seenSource(command);
    file.expect(attempt == 0 ? seenSource : std::nullopt, P::seenTarget(command));
    bool retry = false;
    try {
        // Before anything is opened: a paused worker holds a queued copy
        // here, a cancel stops it here.
        checkpoint();
        TargetFolder& root = sourceRootOf(source, taskId);
        file.readFrom(root.path().root, taskId, &root);
        // The source is opened before the temporary file is created, so a
        // locked or unreadable source fails before anything is written.
        file.open();

        qint64 lastReportMs = m_env.clock->nowMs();
        qint64 unreported = 0;
        for (bool first = true;; first = false) {
            if (!first)
                checkpoint();
            const qint64 moved = file.copyChunk();
            if (moved <= 0)
                break;
            unreported += moved;
            const qint64 now = m_env.clock->nowMs();
            if (now - lastReportMs >= progressIntervalMs) {
                m_reply.send(P::progressReply(taskId, unreported));
                lastReportMs = now;
                unreported = 0;
            }
        }
        // The last delta travels with the final reply (a small file has
        // only this one), halving the engine's wake-ups per file.
        if (unreported > 0)
            m_lastProgress = P::progressReply(taskId, unreported);

        file.finishWriting(attempt == 0 ? modifiedMs : std::optional<qint64>(file.sourceModifiedMs()));
        // A cancel that came in during the last chunk still wins over the rename.
        pollInbox(std::chrono::milliseconds(0));
        if (m_cancelled)
            throw SafeFileCopy::cancellationError();
        const QString kept = file.replaceTarget();
        const SeenFile copied{file.sourceAtOpen().size, file.sourceAtOpen().modifiedUs};
        replyFinal(P::completedReply(taskId, kept,
                                     attempt > 0 && copied != seenSource ? std::optional<SeenFile>(copied)
                                                                        : std::nullopt));
    } catch (const FileSystemError& error) {
        file.abandon();
        m_folders.releaseFolder();
        // A file that keeps changing while it is read (or is busy) gets a
        // few more tries with the locked-files option; the first change
        // skips it otherwise.
        retry = SafeFileCopy::isWorthRetrying(error) && attempt < m_env.retriesWhileChanging;
        if (!retry)
            replyFinal(P::skippedReply(taskId, error.message(), error.isFileInUse()));
    } catch (const std::exception& error) {
        file.abandon();
        m_folders.releaseFolder();
        replyFinal(P::failedReply(taskId, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        file.abandon();
        m_folders.releaseFolder();
        replyFinal(P::failedReply(taskId, QStringLiteral("Error desconocido")));
    }
    if (!retry)
        return;
    if (waitBeforeRetry())
        copy(command, attempt + 1);
    else
        replyFinal(P::skippedReply(taskId, SafeFileCopy::cancellationError().message()));
}

TargetFolder& CopyWorker::sourceRootOf(const QString& source, const QString& taskId)
{
    // The files of a run share their root: tested in place, no path cut.
    if (m_sourceRoot) {
        const QString& root = m_sourceRoot->path().root;
        if (source.size() == root.size() + 1 + taskId.size() && source.startsWith(root)
            && source.at(root.size()) == platform::separator() && source.endsWith(taskId))
            return *m_sourceRoot;
    }
    const QString root = JobRoots::rootOf(source, taskId);
    if (root.isEmpty())
        throw FileSystemError(QStringLiteral("Ruta relativa no válida"), source);
    m_sourceRoot.reset();
    m_sourceRoot = m_env.fileSystem->openTargetRoot(root);
    return *m_sourceRoot;
}

bool CopyWorker::waitBeforeRetry()
{
    // Real time, not the run's clock: the delay is the seam tests shorten.
    const QDeadlineTimer until(m_env.retryDelay);
    for (;;) {
        pollInbox(std::chrono::milliseconds(0));
        if (m_cancelled || m_shuttingDown)
            return false;
        if (until.hasExpired() && !m_paused)
            return true;
        // Woken early by any command, so a cancel acts at once.
        const auto left = std::chrono::milliseconds(qMax<qint64>(until.remainingTime(), 0));
        pollInbox(m_paused ? m_env.pausePoll : left);
    }
}

}  // namespace corvane
