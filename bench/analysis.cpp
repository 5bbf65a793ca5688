// Benchmark driver for the change analysis; bench/analysis.sh runs it beside
// find and rsync on the same trees.
//
//   bench_analysis generate DIR FILES FOLDERS   builds DIR with FILES files spread over FOLDERS folders
//   bench_analysis analyze SOURCE TARGET [--snapshot]
//       runs SyncEngine::analyze as the application does (worker
//       thread, lines back on the main thread) and prints one line:
//       "ms=<analysis> tasks=<n> inSync=<n> baselineKiB=<rss before> peakKiB=<max rss>"
//       --snapshot passes a snapshot row for every source file (the common case
//       after a first sync); the rows are built before the baseline is taken.

#include "engine/SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <sys/resource.h>

using namespace corvane;

namespace {

long currentRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int generate(const QString& root, int files, int folders)
{
    // Two levels, as real document trees have: a few top folders with many
    // subfolders each; names of ordinary length.
    const int top = qMax(1, folders / 100);
    const int perTop = qMax(1, folders / top - 1);
    const int leaves = top * perTop;
    quint32 seed = 12345;
    const QByteArray pattern(4096, 'x');
    for (int f = 0; f < files; ++f) {
        const int leaf = f % leaves;
        const QString folder = QStringLiteral("%1/carpeta_%2/subcarpeta_%3")
                                   .arg(root)
                                   .arg(leaf / perTop, 2, 10, QLatin1Char('0'))
                                   .arg(leaf % perTop, 3, 10, QLatin1Char('0'));
        if (f < leaves && !QDir().mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
            return 1;
        }
        seed = seed * 1664525u + 1013904223u;
        QFile file(QStringLiteral("%1/documento_%2.dat").arg(folder).arg(f, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(pattern.constData(), qint64(seed >> 21)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    std::printf("generated %d files in %d folders under %s\n", files, top + leaves, qPrintable(root));
    return 0;
}

SnapshotTable snapshotOf(const QString& root)
{
    SnapshotTable rows;
    const QDir base(root);
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        rows.append(base.relativeFilePath(it.filePath()).toUtf8(), it.fileInfo().size(),
                    it.fileInfo().lastModified().toSecsSinceEpoch() * 1000000);
    }
    return rows;
}

int analyze(const QString& source, const QString& target, bool withSnapshot)
{
    const SnapshotTable snapshots = withSnapshot ? snapshotOf(source) : SnapshotTable();
    const long baseline = currentRssKiB();
    int lines = 0;
    QElapsedTimer timer;
    timer.start();
    const ChangeAnalysis analysis =
        QCoro::waitFor(SyncEngine::analyze(snapshots, source, target, AnalysisScope::wholeTrees(), AnalysisOptions{},
                                           [&lines](const QString&) { ++lines; }));
    const qint64 elapsed = timer.elapsed();
    std::printf("ms=%lld tasks=%lld inSync=%lld lines=%d snapshotRows=%lld baselineKiB=%ld peakKiB=%ld\n",
                static_cast<long long>(elapsed), static_cast<long long>(analysis.plan.size()),
                static_cast<long long>(analysis.inSyncFiles.size()), lines,
                static_cast<long long>(snapshots.size()), baseline, peakRssKiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("generate"))
        return generate(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() >= 4 && args[1] == QLatin1String("analyze"))
        return analyze(args[2], args[3], args.contains(QStringLiteral("--snapshot")));
    std::fprintf(stderr, "usage: %s generate DIR FILES FOLDERS | analyze SOURCE TARGET [--snapshot]\n", argv[0]);
    return 2;
}
