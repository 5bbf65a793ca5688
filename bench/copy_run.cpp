// Driver of bench/copy.sh: generates the benchmark trees and runs our engine
// (analysis and execution, as a run of the program does) from one tree into
// another, so the script can time it next to cp -a and rsync -a.
//
//   bench_copy_run small DIR FILES FOLDERS      files of 1-64 KiB in about FOLDERS folders
//   bench_copy_run large DIR COUNT MIB          COUNT files of MIB MiB
//   bench_copy_run mixed DIR                    small, medium and large files together
//   bench_copy_run change DIR PERCENT           rewrites PERCENT % of the files, newer and resized
//   bench_copy_run sync SRC DST [--spacing MS] [--workers N]
//                                               analysis + execution; prints the figures
//                                               (the options override the fixed 100 ms worker
//                                               spacing and the profile's worker count, to
//                                               measure their share)
//
// Generated data goes wherever the script says (under /tmp or $BENCH_DIR).

#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <random>

using namespace corvane;

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

class Generator {
public:
    explicit Generator(quint64 seed) : m_random(seed) {}

    void writeFile(const QString& path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        QByteArray block(qMin<qint64>(size, 1 << 20), Qt::Uninitialized);
        qint64 left = size;
        while (left > 0) {
            auto* words = reinterpret_cast<quint64*>(block.data());
            for (qsizetype i = 0; i < block.size() / 8; ++i)
                words[i] = m_random();
            const qint64 n = qMin<qint64>(left, block.size());
            if (file.write(block.constData(), n) != n)
                qFatal("short write to %s", qPrintable(path));
            left -= n;
        }
    }
    qint64 between(qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(m_random); }

private:
    std::mt19937_64 m_random;
};

QString folderFor(const QString& root, int index)
{
    return root + QStringLiteral("/g%1/f%2").arg(index / 40, 3, 10, QLatin1Char('0')).arg(index % 40, 2, 10,
                                                                                       QLatin1Char('0'));
}

void generateSmall(Generator& gen, const QString& root, int files, int folders, const QString& prefix = {})
{
    for (int i = 0; i < files; ++i) {
        const QString path = folderFor(root, i % folders) + QStringLiteral("/%1s%2.dat").arg(prefix).arg(i);
        gen.writeFile(path, gen.between(1024, 65536));
    }
}

int generate(const QStringList& args)
{
    const QString kind = args.value(1);
    const QString root = args.value(2);
    Generator gen(20240611);
    if (kind == QStringLiteral("small")) {
        generateSmall(gen, root, args.value(3).toInt(), qMax(1, args.value(4).toInt()));
    } else if (kind == QStringLiteral("large")) {
        const int count = args.value(3).toInt();
        const qint64 size = args.value(4).toLongLong() << 20;
        for (int i = 0; i < count; ++i)
            gen.writeFile(root + QStringLiteral("/large/l%1.bin").arg(i), size);
    } else if (kind == QStringLiteral("mixed")) {
        // 5,000 small files, 200 medium ones up to the 10 MiB boundary of
        // the workers, and 4 large ones for the sequential copy.
        generateSmall(gen, root, 5000, 250);
        for (int i = 0; i < 200; ++i)
            gen.writeFile(folderFor(root, i % 250) + QStringLiteral("/m%1.dat").arg(i),
                          gen.between(256 << 10, 10 << 20));
        for (int i = 0; i < 4; ++i)
            gen.writeFile(root + QStringLiteral("/video/v%1.bin").arg(i), gen.between(40 << 20, 80 << 20));
    } else {
        return 2;
    }
    return 0;
}

int change(const QString& root, int percent)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    Generator gen(77);
    const int step = qMax(1, 100 / qMax(1, percent));
    int changed = 0;
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    for (int i = 0; i < files.size(); i += step) {
        const qint64 size = QFileInfo(files[i]).size();
        gen.writeFile(files[i], size + gen.between(1, 4096));
        QFile file(files[i]);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(later, QFileDevice::FileModificationTime);
        ++changed;
    }
    out() << "changed=" << changed << " of " << files.size() << Qt::endl;
    return 0;
}

QCoro::Task<int> syncTrees(QString source, QString target, int spacingMs, int workers)
{
    SyncEngine::Seams seams;
    if (spacingMs >= 0)
        seams.workerStartSpacing = std::chrono::milliseconds(spacingMs);
    SyncEngine::instance().setSeams(seams);

    QElapsedTimer clock;
    clock.start();
    // Named arguments: GCC 12 destroys braced temporaries of a co_await twice.
    const SnapshotTable noSnapshot;
    const AnalysisScope wholeTrees = AnalysisScope::wholeTrees();
    const AnalysisOptions options;
    const ChangeAnalysis analysis = co_await SyncEngine::analyze(noSnapshot, source, target, wholeTrees, options);
    const qint64 analysisMs = clock.elapsed();

    SyncPlan actionable;
    for (const SyncTaskPtr& task : analysis.plan) {
        if (task->action != SyncAction::identical)
            actionable.append(task);
    }
    qint64 bytes = 0;
    if (!actionable.isEmpty()) {
        EnvironmentProfile profile = EnvironmentProfile::detect(target);
        if (workers > 0)
            profile.workers = workers;
        QSharedPointer<SyncRun> run = SyncEngine::instance().executeSync(actionable, profile);
        QObject::connect(run.data(), &SyncRun::progress, run.data(),
                         [&bytes](const SyncProgress& event) { bytes = event.totalBytesCopied; });
        co_await qCoro(run.data(), &SyncRun::ended);
    }
    const qint64 totalMs = clock.elapsed();

    int completed = 0, failed = 0;
    for (const SyncTaskPtr& task : std::as_const(actionable)) {
        completed += task->status == SyncStatus::completed ? 1 : 0;
        failed += task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked ? 1 : 0;
    }
    out() << "analysis_ms=" << analysisMs << " execution_ms=" << (totalMs - analysisMs) << " total_ms=" << totalMs
          << " tasks=" << actionable.size() << " completed=" << completed << " failed=" << failed
          << " bytes=" << bytes << Qt::endl;
    co_return failed == 0 && completed == actionable.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QStringLiteral("small") || command == QStringLiteral("large") || command == QStringLiteral("mixed"))
        return generate(args);
    if (command == QStringLiteral("change"))
        return change(args.value(2), args.value(3).toInt());
    if (command == QStringLiteral("sync") && args.size() >= 4) {
        const auto option = [&args](const QString& name) {
            const qsizetype at = args.indexOf(name);
            return at > 0 ? args.value(at + 1).toInt() : -1;
        };
        const int spacing = option(QStringLiteral("--spacing"));
        const int workers = option(QStringLiteral("--workers"));
        int status = 1;
        QTimer::singleShot(0, [&] {
            QCoro::connect(syncTrees(args[2], args[3], spacing, workers), &app, [&](int result) {
                status = result;
                app.quit();
            });
        });
        app.exec();
        return status;
    }
    std::fprintf(stderr, "usage: see the comment at the top of bench/copy_run.cpp\n");
    return 2;
}
