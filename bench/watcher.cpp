// Starts the folder watcher on a tree of N files in M folders (100,000 in
// 5,000 by default) and reports the time until every folder is watched, the
// memory that took and the number of watches; then rewrites K files (10,000)
// from another thread and checks that they are handed over as one set.
//
//   bench_watcher [files] [folders] [burst]
// The tree is generated once under $BENCH_DIR/watcher-tree (default
// /tmp/corvane-bench) and reused by later runs of the same size.

#include "triggers/RealTimeWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

qint64 statusKiB(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// `folders` folders: a tenth at the top, the rest spread below them; files
// spread evenly over all of them.
QStringList buildTree(const QString& root, int files, int folders)
{
    const int top = qMax(1, folders / 10);
    QStringList folderPaths;
    for (int i = 0; i < top; ++i)
        folderPaths.append(QStringLiteral("%1/carpeta%2").arg(root).arg(i, 4, 10, QLatin1Char('0')));
    for (int i = 0; folderPaths.size() < folders; ++i)
        folderPaths.append(QStringLiteral("%1/sub%2").arg(folderPaths[i % top]).arg(i, 5, 10, QLatin1Char('0')));
    QStringList filePaths;
    filePaths.reserve(files);
    for (int i = 0; i < files; ++i)
        filePaths.append(QStringLiteral("%1/archivo%2.dat").arg(folderPaths[i % folders]).arg(i, 6, 10, QLatin1Char('0')));

    const QString marker = root + QStringLiteral("/.complete-%1-%2").arg(files).arg(folders);
    if (QFile::exists(marker))
        return filePaths;
    QDir(root).removeRecursively();
    for (const QString& folder : folderPaths)
        QDir().mkpath(folder);
    for (const QString& path : filePaths) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("0123456789") != 10) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    QFile(marker).open(QIODevice::WriteOnly);
    return filePaths;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int burst = argc > 3 ? std::min(std::atoi(argv[3]), files) : 10000;
    const QString benchDir = qEnvironmentVariable("BENCH_DIR", QStringLiteral("/tmp/corvane-bench"));
    const QString root = benchDir + QStringLiteral("/watcher-tree");
    QDir().mkpath(root);

    std::printf("tree: %d files in %d folders under %s\n", files, folders, qPrintable(root));
    const QStringList filePaths = buildTree(root, files, folders);

    RealTimeWatcher watcher;
    QList<QStringList> handOvers;
    int problems = 0;
    watcher.setProblemAction([&](const platform::FolderWatchProblem&) { ++problems; });

    const qint64 rssBefore = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    watcher.startMonitoring(root, [&](const QStringList& paths) { handOvers.append(paths); });
    // The UI thread is held only by the start; the folders below the root
    // are reached on a thread of the watch's own.
    const qint64 startMs = clock.elapsed();
    while (!watcher.isWatchingWholeTree() && watcher.isWatching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 readyMs = clock.elapsed();
    const qint64 rssAfter = statusKiB("VmRSS:");
    std::printf("ready: %lld ms (the UI thread held %lld ms), %d watches, memory +%lld KiB (%.0f bytes per folder)\n",
                readyMs, startMs, watcher.watchCount(), rssAfter - rssBefore,
                double(rssAfter - rssBefore) * 1024.0 / folders);

    // The burst comes from another thread, as from another program, while
    // the event loop drains the notifications.
    QElapsedTimer burstClock;
    qint64 writtenMs = -1;
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < burst; ++i) {
            QFile file(filePaths[(i * 7919) % files]);
            if (file.open(QIODevice::WriteOnly))
                file.write("changed!!!");
        }
    });
    QObject::connect(writer, &QThread::finished, &app, [&] { writtenMs = burstClock.elapsed(); });
    burstClock.start();
    writer->start();
    while (handOvers.isEmpty() && burstClock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    writer->wait();
    QCoreApplication::processEvents();
    const qint64 handedMs = burstClock.elapsed();
    // Anything more within the quiet time would be a second set.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    delete writer;

    const qsizetype firstSet = handOvers.isEmpty() ? 0 : handOvers.first().size();
    std::printf("burst: %d files rewritten in %lld ms; handed over at %lld ms (2 s quiet included): "
                "%lld hand-over(s), first with %lld paths; %d overflow/limit report(s)\n",
                burst, writtenMs, handedMs, qint64(handOvers.size()), qint64(firstSet), problems);
    std::printf("peak memory: %lld KiB\n", statusKiB("VmHWM:"));
    const bool ok = handOvers.size() == 1 && firstSet == burst && problems == 0;
    std::printf("%s\n", ok ? "OK: one set with every changed file" : "FAILED: the burst was not handed over as one set");
    return ok ? 0 : 1;
}
