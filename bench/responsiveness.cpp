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
//   bench_responsiveness --overflow ROOT
//       watches the tree ROOT, overflows the system's notification queue (the
//       files are made while the timer is not yet measuring) and measures the
//       UI thread while the watch walks the whole tree again and hands over
//       what it heard.
//   bench_responsiveness --moved-in ROOT FOLDER
//       watches ROOT, moves FOLDER (a large tree on the same file system) into
//       it and measures the UI thread until the hand-over of all its paths.
//   bench_responsiveness --slow-root WORK_DIR DELAY_MS
//       three jobs under WORK_DIR whose every root query takes DELAY_MS (a
//       share that stopped answering): the selected one watched in real time,
//       one run by the scheduler, one by an inserted drive; measures the UI
//       thread until the watch is up and both runs have ended.

#include "StallMeter.h"
#include "platform/RootStatus.h"
#include "platform/SlowRootStatus.h"
#include "state/JobRun.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"
#include "state/TriggerWiring.h"
#include "triggers/JobWatch.h"
#include "store/AppDatabase.h"
#include "triggers/RealTimeWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

    // The analysis ends where the run takes the job's lock.
    QElapsedTimer phase;
    phase.start();
    qint64 analysisMs = -1;
    const QMetaObject::Connection started = QObject::connect(
        &notifier->runScheduler(), &RunScheduler::runStarted, notifier, [&phase, &analysisMs](JobRun* run) {
            QObject::connect(run, &JobRun::phaseChanged, run, [&phase, &analysisMs](JobRun::Phase now) {
                if (now == JobRun::Phase::locking && analysisMs < 0) {
                    analysisMs = phase.elapsed();
                    phase.restart();
                }
            });
        });
    RunRequest request;
    request.jobId = jobId;
    request.origin = RunOrigin::manual;
    const RunOutcome outcome = co_await notifier->run(std::move(request));
    QObject::disconnect(started);
    const bool done = outcome.ending == RunOutcome::Ending::done;
    std::printf("tasks %lld  analysis %.2f s  sync %.2f s  outcome %s\n", qlonglong(outcome.analysis.plan.size()),
                analysisMs / 1000.0, phase.elapsed() / 1000.0, done ? "finished" : "failed");
    co_return done ? 0 : 1;
}

QCoro::Task<int> measureAnalysis(SyncAppNotifier* notifier, qint64 jobId)
{
    co_await notifier->initialized();
    QElapsedTimer phase;
    phase.start();
    RunRequest request{jobId, RunOrigin::manual, {}, std::nullopt};
    request.mode = RunMode::analyseOnly;
    const RunOutcome outcome = co_await notifier->run(std::move(request));
    if (outcome.ending != RunOutcome::Ending::analysed)
        co_return 1;
    std::printf("analysis %.2f s  tasks %lld  changes %lld\n", phase.elapsed() / 1000.0,
                qlonglong(outcome.analysis.plan.size()), qlonglong(outcome.analysis.changes.size()));
    co_return 0;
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

int readProcInt(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : -1;
}

// Runs the event loop (and so the meter) until `done` or `limitMs`.
bool spinUntil(const std::function<bool()>& done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void printStalls(const StallMeter& meter)
{
    std::printf("timer ticks %lld  lateness p50 %.1f ms  p99 %.1f ms  longest stall %.1f ms (goal < 50 ms)"
                "  longest UI-thread work between ticks %.1f ms\n",
                qlonglong(meter.lateness.size()), meter.percentile(0.50), meter.percentile(0.99),
                meter.percentile(1.0), meter.longestWorkUs / 1000.0);
    meter.printLongestStalls(5);
}

int measureOverflow(const QString& root)
{
    RealTimeWatcher watcher;
    int overflows = 0;
    qsizetype handedOver = 0;
    watcher.setProblemAction([&](const platform::FolderWatchProblem& problem) {
        overflows += problem.kind == platform::FolderWatchProblem::Kind::queueOverflow ? 1 : 0;
    });
    watcher.startMonitoring(root, [&](const QStringList& paths) { handedOver += paths.size(); });
    if (!spinUntil([&] { return watcher.isWatchingWholeTree(); }, 120000))
        return 1;
    std::printf("watching %d folders\n", watcher.watchCount());

    // Enough new files to overflow the queue, made while the event loop does
    // not run: the meter starts after them.
    const int queueLimit = readProcInt("/proc/sys/fs/inotify/max_queued_events");
    const int burst = queueLimit / 2 + 100;
    const QString burstFolder = root + QStringLiteral("/d000");
    for (int i = 0; i < burst; ++i) {
        QFile file(burstFolder + QStringLiteral("/overflow%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    StallMeter meter;
    meter.phase = [&] { return overflows == 0 ? QStringLiteral("overflow: reading, rescan") : QStringLiteral("after"); };
    meter.start();
    QElapsedTimer clock;
    clock.start();
    const bool reported = spinUntil([&] { return overflows > 0; }, 120000);
    const qint64 rescanMs = clock.elapsed();
    spinUntil([&] { return handedOver > 0 && clock.elapsed() > rescanMs + 2500; }, 60000);
    std::printf("queue limit %d, %d files made; overflow reported after the rescan at %lld ms; %lld paths handed "
                "over; still watching: %s\n",
                queueLimit, burst, qlonglong(rescanMs), qlonglong(handedOver), watcher.isWatching() ? "yes" : "no");
    printStalls(meter);
    for (int i = 0; i < burst; ++i)
        QFile::remove(burstFolder + QStringLiteral("/overflow%1.dat").arg(i, 6, 10, QLatin1Char('0')));
    return reported && watcher.isWatching() ? 0 : 1;
}

int measureMovedIn(const QString& root, const QString& incoming)
{
    qsizetype expected = 0;
    QDirIterator it(incoming, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++expected;
    }
    ++expected;  // the folder itself
    RealTimeWatcher watcher;
    qsizetype handedOver = 0;
    watcher.startMonitoring(root, [&](const QStringList& paths) { handedOver += paths.size(); });
    if (!spinUntil([&] { return watcher.isWatchingWholeTree(); }, 120000))
        return 1;
    const QString moved = root + QStringLiteral("/movido");
    StallMeter meter;
    meter.phase = [&] { return QStringLiteral("%1 paths handed over").arg(handedOver); };
    meter.start();
    QElapsedTimer clock;
    clock.start();
    if (!QDir().rename(incoming, moved))
        return 1;
    const bool whole = spinUntil([&] { return handedOver >= expected; }, 120000);
    std::printf("%lld entries moved in; %lld paths handed over at %lld ms (2 s quiet included); %d watches\n",
                qlonglong(expected), qlonglong(handedOver), qlonglong(clock.elapsed()), watcher.watchCount());
    printStalls(meter);
    QDir().rename(moved, incoming);
    return whole && handedOver == expected ? 0 : 1;
}

QCoro::Task<qint64> addJob(SyncAppNotifier* notifier, QString workDir, QString name, bool realTime)
{
    QDir().mkpath(workDir + QLatin1Char('/') + name + QStringLiteral("/A"));
    QDir().mkpath(workDir + QLatin1Char('/') + name + QStringLiteral("/B"));
    for (int i = 0; i < 20; ++i) {
        QFile file(workDir + QLatin1Char('/') + name + QStringLiteral("/A/f%1.txt").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("datos");
    }
    SyncJobsCompanion companion = SyncJobsCompanion::insert(
        name, workDir + QLatin1Char('/') + name + QStringLiteral("/A"),
        workDir + QLatin1Char('/') + name + QStringLiteral("/B"), SyncDirection::oneWay, ConflictRule::compareTimestamp,
        false, false);
    companion.isRealTimeActive = realTime;
    co_await notifier->createJob(companion);
    const qint64 jobId = notifier->state().jobs.last().id();
    // A first run, so that the job has a snapshot and its runs ask for the target root.
    RunRequest first;
    first.jobId = jobId;
    first.origin = RunOrigin::manual;
    co_await notifier->run(std::move(first));
    // New files for the runs to come.
    QFile file(workDir + QLatin1Char('/') + name + QStringLiteral("/A/nuevo.txt"));
    file.open(QIODevice::WriteOnly);
    co_return jobId;
}

QCoro::Task<> measureSlowRoot(SyncAppNotifier* notifier, QString workDir, int delayMs, int* status)
{
    co_await notifier->initialized();
    const qint64 watched = co_await addJob(notifier, workDir, QStringLiteral("vigilado"), true);
    const qint64 scheduled = co_await addJob(notifier, workDir, QStringLiteral("programado"), false);
    const qint64 onDrive = co_await addJob(notifier, workDir, QStringLiteral("unidad"), false);

    static const platform::SlowRootStatus slow(platform::rootStatus(), workDir, delayMs);
    platform::replaceRootStatus(&slow);
    StallMeter meter;
    QList<qint64> ended;
    const QMetaObject::Connection ending = QObject::connect(
        notifier, &SyncAppNotifier::runEnded, notifier, [&ended](qint64 jobId, const RunOutcome&) { ended.append(jobId); });
    // The job's watch began with its creation, whichever job is selected.
    const auto watchUp = [notifier, watched] {
        const JobWatch* watch = notifier->triggerWiring()->watchOf(watched);
        return watch && watch->isWatchingWholeTree();
    };
    meter.phase = [&] {
        return QStringLiteral("runs ended %1, watch %2").arg(ended.size()).arg(watchUp() ? "up" : "starting");
    };
    meter.start();
    QElapsedTimer clock;
    clock.start();
    notifier->selectJob(watched);
    SyncJob scheduledJob;
    SyncJob driveJob;
    for (const SyncJob& job : notifier->state().jobs) {
        if (job.id() == scheduled)
            scheduledJob = job;
        if (job.id() == onDrive)
            driveJob = job;
    }
    notifier->runScheduler().submit(scheduledJob, RunRequest{scheduled, RunOrigin::schedule, {}, std::nullopt});
    notifier->runScheduler().submit(driveJob, RunRequest{onDrive, RunOrigin::drive, {}, workDir + QStringLiteral("/")});
    const qint64 calledMs = clock.elapsed();
    while ((ended.size() < 2 || !watchUp()) && clock.elapsed() < 20LL * delayMs + 60000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    std::printf("each root query blocked %d ms; select and two triggers returned in %lld ms; watch up and both "
                "runs ended at %lld ms\n",
                delayMs, qlonglong(calledMs), qlonglong(clock.elapsed()));
    printStalls(meter);
    *status = ended.size() == 2 && watchUp() ? 0 : 1;
    QObject::disconnect(ending);
}

QCoro::Task<> slowRootAndQuit(SyncAppNotifier* notifier, QString workDir, int delayMs, int* status)
{
    co_await measureSlowRoot(notifier, workDir, delayMs, status);
    QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--overflow") == 0)
        return measureOverflow(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && qstrcmp(argv[1], "--moved-in") == 0)
        return measureMovedIn(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && qstrcmp(argv[1], "--slow-root") == 0) {
        const QString workDir = QString::fromLocal8Bit(argv[2]);
        AppDatabase database([workDir] { return workDir + QStringLiteral("/state"); });
        SyncAppNotifier notifier(database, SyncAppNotifier::Options{.startTriggers = true});
        int status = 1;
        const int delayMs = QString::fromLocal8Bit(argv[3]).toInt();
        QTimer::singleShot(0, &app, [&] { slowRootAndQuit(&notifier, workDir, delayMs, &status); });
        app.exec();
        notifier.dispose();
        return status;
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s SOURCE TARGET STATE_DIR | --analyze JOB_ID STORE_DIR | --overflow ROOT | --moved-in "
                     "ROOT FOLDER | --slow-root WORK_DIR DELAY_MS\n",
                     argv[0]);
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
