#include "engine/SyncLogger.h"

#include "platform/OwnFile.h"
#include "platform/SystemPaths.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

// One thread for every report write: blocks are appended in the order the
// runs finished and never interleave, and the caller's thread never waits on
// the disk.
QThreadPool& reportWriterLane()
{
    static QThreadPool* lane = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *lane;
}

QString folderPath()
{
    return platform::joinPath(platform::documentsDir(), QStringLiteral("Corvane"));
}

// Returns the error text, or an empty text when the block is on disk.
QString appendBlock(const QByteArray& block)
{
    const QString folder = folderPath();
    // Without a documents folder the name alone would land in whatever
    // folder the program was started from.
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("FileSystemException: no se encontró la carpeta de documentos, path = '%1'").arg(folder);
    const QString folderError = platform::OwnFile::createFolder(folder);
    if (!folderError.isEmpty())
        return QStringLiteral("FileSystemException: Cannot create directory (%1), path = '%2'")
            .arg(folderError, folder);
    const QString path = SyncLogger::reportLogPath();
    platform::OwnFile file = platform::OwnFile::open(path, platform::OwnFile::Access::append);
    // The history is what the user looks at after a crash or power cut:
    // on the disk before the run goes on.
    if (!file.isOpen() || !file.write(block) || !file.flushToDisk())
        return QStringLiteral("FileSystemException: %1, path = '%2'").arg(file.error(), path);
    return {};
}

}  // namespace

QString SyncLogger::reportLogPath()
{
    return platform::joinPath(folderPath(), QStringLiteral("sync_history.log"));
}

QString SyncLogger::failureLine(const QString& error)
{
    return QStringLiteral("Error al escribir el log de sincronización: ") + error;
}

QCoro::Task<QString> SyncLogger::writeSyncResult(SyncResult result)
{
    const QByteArray block = (result.toLogString() + QLatin1Char('\n')).toUtf8();
    // A named future: GCC 12 destroys a lambda temporary inside a co_await
    // expression twice.
    QFuture<QString> writing = QtConcurrent::run(&reportWriterLane(), [block] {
        try {
            return appendBlock(block);
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        }
    });
    co_return co_await writing;
}

}  // namespace corvane
