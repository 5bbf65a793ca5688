#include "engine/SyncLogger.h"

#include "platform/SystemPaths.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
    if (!QDir().mkpath(folder))
        return QStringLiteral("FileSystemException: Cannot create directory, path = '%1'").arg(folder);
    QFile file(SyncLogger::reportLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("FileSystemException: %1, path = '%2'").arg(file.errorString(), file.fileName());
    if (file.write(block) != block.size() || !file.flush())
        return QStringLiteral("FileSystemException: %1, path = '%2'").arg(file.errorString(), file.fileName());
#ifdef Q_OS_UNIX
    // The history is what the user looks at after a crash or power cut.
    if (::fsync(file.handle()) != 0)
        return QStringLiteral("FileSystemException: fsync failed, path = '%1'").arg(file.fileName());
#endif
    return {};
}

}  // namespace

QString SyncLogger::reportLogPath()
{
    return platform::joinPath(folderPath(), QStringLiteral("sync_history.log"));
}

QCoro::Task<> SyncLogger::writeSyncResult(SyncResult result)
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
    const QString error = co_await writing;
    if (!error.isEmpty()) {
        QTextStream out(stdout);
        out << QStringLiteral("Error al escribir el log de sincronización: ") << error << Qt::endl;
    }
}

}  // namespace corvane
