// Measures how long the UI thread can stall while the state holder analyses
// and synchronises a large tree: a 10 ms timer on the UI thread records how
// late each of its ticks arrives. Usage:
//   bench_responsiveness SOURCE TARGET STATE_DIR
//       SOURCE is synchronised into TARGET (which should be empty); STATE_DIR
//       holds the job store, the report log and the diagnostic log of the run.
//   bench_responsiveness --analyze JOB_ID STORE_DIR
//       only the analysis of an existing job of the store in STORE_DIR (the
//       folder of corvane.sqlite), e.g. a no-change analysis with a full
//       snapshot after a first run.

#include "StallMeter.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace corvane;

namespace {


QCoro::Task<int> measure(SyncAppNotifier* notifier, QString source, QString target)
{
    co_await notifier->initialized();
    const QList<SyncJob> before = notifier->state().jobs;
    co_await notifier->createJob(SyncJobsCompanion::insert(QStringLiteral("bench"), source, target,
                                                           SyncDirection::oneWay, ConflictRule::compareTimestamp,
                                                           false, false));
    const qint64 jobId = notifier->state().jobs.last().id();

    QElapsedTimer phase;
    phase.start();
    const SyncPlan plan = co_await notifier->runAnalysis(jobId);
    const qint64 analysisMs = phase.elapsed();
    if (plan.isEmpty())
        co_return 1;
    phase.restart();
    std::optional<SyncOutcome> outcome;
    QObject::connect(notifier, &SyncAppNotifier::syncEnded, notifier,
                     [&outcome](qint64, SyncOutcome how) { outcome = how; });
    co_await notifier->runSync(jobId, plan);
    while (!outcome)
        co_await qCoro(notifier, &SyncAppNotifier::syncEnded);
    std::printf("tasks %lld  analysis %.2f s  sync %.2f s  outcome %s\n", qlonglong(plan.size()),
                analysisMs / 1000.0, phase.elapsed() / 1000.0,
                *outcome == SyncOutcome::finished ? "finished" : "failed");
    co_return *outcome == SyncOutcome::finished ? 0 : 1;
}

QCoro::Task<int> measureAnalysis(SyncAppNotifier* notifier, qint64 jobId)
{
    co_await notifier->initialized();
    QElapsedTimer phase;
    phase.start();
    const SyncPlan plan = co_await notifier->runAnalysis(jobId);
    qint64 changes = 0;
    for (const SyncTaskPtr& task : plan)
        changes += task->action != SyncAction::identical ? 1 : 0;
    std::printf("analysis %.2f s  tasks %lld  changes %lld\n", phase.elapsed() / 1000.0, qlonglong(plan.size()),
                qlonglong(changes));
    co_return plan.isEmpty() ? 1 : 0;
}

QCoro::Task<> runAndQuit(SyncAppNotifier* notifier, QString source, QString target)
{
    const int status = co_await measure(notifier, source, target);
    QCoreApplication::exit(status);
}

QCoro::Task<> analyzeAndQuit(SyncAppNotifier* notifier, qint64 jobId)
{
    const int status = co_await measureAnalysis(notifier, jobId);
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET STATE_DIR | --analyze JOB_ID STORE_DIR\n", argv[0]);
        return 2;
    }
    const bool analysisOnly = qstrcmp(argv[1], "--analyze") == 0;
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString stateDir = QString::fromLocal8Bit(argv[3]);

    AppDatabase database([stateDir] { return stateDir; });
    SyncAppNotifier notifier(database, SyncAppNotifier::Options{.startTriggers = false});

    StallMeter meter;
    meter.phase = [&notifier] {
        const SyncAppState& s = notifier.state();
        return s.isAnalyzing ? QStringLiteral("analysing")
               : s.isSyncing ? QStringLiteral("syncing, %1 %").arg(s.globalProgress, 0, 'f', 1)
                             : QStringLiteral("idle");
    };
    meter.start();

    QTimer::singleShot(0, &app, [&] {
        if (analysisOnly)
            analyzeAndQuit(&notifier, target.toLongLong());
        else
            runAndQuit(&notifier, source, target);
    });
    const int status = app.exec();

    if (!meter.lateness.isEmpty()) {
        std::printf("timer ticks %lld  lateness p50 %.1f ms  p99 %.1f ms  longest stall %.1f ms (goal < 50 ms)"
                    "  longest UI-thread work between ticks %.1f ms\n",
                    qlonglong(meter.lateness.size()), meter.percentile(0.50), meter.percentile(0.99),
                    meter.percentile(1.0), meter.longestWorkUs / 1000.0);
        meter.printLongestStalls(5);
    }
    return status;
}
