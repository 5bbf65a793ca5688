/*
 * Drives the scheduler with a clock that the test moves by hand, in Madrid time so that daylight
 * saving can be tried. A test schedules jobs, sets the clock and calls wake() itself instead of
 * waiting for real minutes. Triggered runs go to an action that notes the local time, fails, or
 * waits at a gate, and the scheduler's printed lines are collected through its seams. The tests
 * then compare runs and lines. init() builds a new clock and scheduler for each test, and
 * cleanup() opens the gate before it shuts the scheduler down.
 */
#include "triggers/SyncScheduler.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimeZone>

#include <stdexcept>

using namespace corvane;

namespace {

// A wall clock in a zone with daylight saving, moved only by the test.
class ZoneClock final : public Clock {
public:
    explicit ZoneClock(QTimeZone zone) : m_zone(std::move(zone)) {}
    // Both readings come from the one UTC count, so they agree across a daylight saving change
    // too.
    qint64 nowMs() const override { return m_ms; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms, m_zone); }
    void setUtc(const QDateTime& utc) { m_ms = utc.toMSecsSinceEpoch(); }
    // Takes just the date and time of the argument and reads them in the clock's zone; the
    // argument's own zone is ignored.
    void setLocal(const QDateTime& local) { m_ms = QDateTime(local.date(), local.time(), m_zone).toMSecsSinceEpoch(); }
    void advanceMs(qint64 ms) { m_ms += ms; }

private:
    QTimeZone m_zone;
    qint64 m_ms = 0;
};

// Holds the triggered runs open until the test opens it; each opening lets
// the runs waiting at that moment go on.
struct Gate {
    // A count and not a flag: a run that starts after an opening waits for the following one, and
    // nothing has to be reset.
    int openings = 0;
    void open() { ++openings; }
};

// Ends without suspending, so a run with this task is over at once.
QCoro::Task<> passThrough()
{
    co_return;
}

// QCoro tasks start when called, so the count is read at the moment the run is triggered. The gate
// must outlive the coroutine, which keeps just the pointer.
QCoro::Task<> waitFor(Gate* gate)
{
    const int seen = gate->openings;
    // Looks again every 2 ms, and so goes on only while an event loop is running.
    while (gate->openings == seen)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

QCoro::Task<> failWith(QString message)
{
    throw std::runtime_error(message.toStdString());
    // Not reached, but it makes the function a coroutine. Without it the exception would leave the
    // call itself instead of being kept in the task until that is awaited.
    co_return;
}

// Takes the list by value, so the coroutine owns its copy and does not depend on the caller's.
QCoro::Task<QList<SyncJob>> jobsOf(QList<SyncJob> jobs)
{
    co_return jobs;
}

QCoro::Task<QList<SyncJob>> unreadableStore()
{
    throw std::runtime_error("disco no disponible");
    // Not reached; as in failWith, it makes the error arrive through the awaited task.
    co_return QList<SyncJob>{};
}

// Sets `done` when the cancellation completes.
QCoro::Task<> cancelAndMark(SyncScheduler* scheduler, qint64 id, bool* done)
{
    // Suspends here while the cancellation is pending, so the flag stays false until then.
    co_await scheduler->cancelJobSchedule(id);
    *done = true;
}

// Sets no schedule type, so these jobs run on their expression alone.
SyncJob cronJob(qint64 id, std::optional<QString> expression, bool active = true)
{
    SyncJobData data;
    data.id = id;
    data.name = QStringLiteral("Trabajo %1").arg(id);
    data.isScheduleActive = active;
    data.cronExpression = std::move(expression);
    return SyncJob(data);
}

// Moments are given in UTC because a local time can be ambiguous: 02:30 on 25 October 2026 comes
// twice in Madrid.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

}  // namespace

class SyncSchedulerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void schedulingLines();
    void initializeRebuildsFromTheStore();
    void storeErrorIsPrinted();
    void runsAtMatchingMinutesOnce();
    void onceSchedulesRunOnceOrAreSpentWhenMissed();
    void secondsFieldWakesEverySecond();
    void wakeAlignsToTheWallClock();
    void runErrorKeepsTheTask();
    void busyTaskHoldsBackOneRun();
    void cancellationWaitsForTheRunInProgress();
    void clockChanges_data();
    void clockChanges();

private:
    void schedule(const QString& expression);
    // Wakes the scheduler at every `stepSeconds` of UTC time in [from, to].
    void walk(const QDateTime& from, const QDateTime& to, int stepSeconds = 60);
    SyncScheduler::TriggerAction recorder();

    // The scheduler gets a raw pointer to the clock. Declared first, the clock is destroyed after
    // it.
    std::unique_ptr<ZoneClock> m_clock;
    std::unique_ptr<SyncScheduler> m_scheduler;
    QStringList m_lines;
    Gate m_gate;         // opened at cleanup, so no run outlives its test
    QStringList m_runs;  // local "HH:mm:ss+offset" of every triggered run
};

void SyncSchedulerTest::init()
{
    m_clock = std::make_unique<ZoneClock>(QTimeZone("Europe/Madrid"));
    // Fails here if the system has no data for the zone; otherwise the local times below would be
    // wrong for no visible reason.
    QVERIFY(QTimeZone("Europe/Madrid").isValid());
    // Half a minute before 10:00 local time, which is 08:00 UTC in June.
    m_clock->setLocal(QDateTime(QDate(2026, 6, 1), QTime(9, 59, 30)));
    m_lines.clear();
    m_runs.clear();
    m_scheduler = std::make_unique<SyncScheduler>(
        SyncScheduler::Seams{m_clock.get(), [this](const QString& line) { m_lines.append(line); }});
}

void SyncSchedulerTest::cleanup()
{
    // Must come before the wait below: waitFor runs an event loop, in which a run held at the gate
    // sees the opening and ends.
    m_gate.open();
    QCoro::waitFor(m_scheduler->shutdown());
    // Released here so that init() can replace the clock while no scheduler still points to the
    // old one.
    m_scheduler.reset();
}

SyncScheduler::TriggerAction SyncSchedulerTest::recorder()
{
    return [this](SyncJob) {
        const QDateTime now = m_clock->now();
        // The offset tells the two passes of a repeated hour apart: 02:30 is "+2" in summer time
        // and "+1" an hour later.
        m_runs.append(now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("+%1").arg(now.offsetFromUtc() / 3600));
        return passThrough();
    };
}

// Uses job id 1, which the lines and counts in the tests rely on. A failed check here leaves just
// this helper; the calling test goes on.
void SyncSchedulerTest::schedule(const QString& expression)
{
    m_scheduler->_scheduleJob(cronJob(1, expression), recorder());
    QVERIFY(m_scheduler->scheduledJobIds().contains(1));
}

void SyncSchedulerTest::walk(const QDateTime& from, const QDateTime& to, int stepSeconds)
{
    // Both ends are included: 08:00 to 08:03 wakes four times. The loop does not return to the
    // event loop, so tasks waiting on a timer make no progress during a walk.
    for (QDateTime t = from; t <= to; t = t.addSecs(stepSeconds)) {
        m_clock->setUtc(t);
        m_scheduler->cron().wake();
    }
}

void SyncSchedulerTest::schedulingLines()
{
    m_scheduler->_scheduleJob(cronJob(1, QStringLiteral("*/5 * * * *")), recorder());
    m_scheduler->_scheduleJob(cronJob(2, QStringLiteral("*/0 * * * *")), recorder());
    m_scheduler->_scheduleJob(cronJob(3, QStringLiteral("0 25 * * *")), recorder());
    // An empty expression and a missing one both mean nothing to schedule, and neither is reported
    // as an error.
    QCoro::waitFor(m_scheduler->updateJobSchedule(cronJob(4, QString()), recorder()));
    QCoro::waitFor(m_scheduler->updateJobSchedule(cronJob(5, std::nullopt), recorder()));
    // Cancelling an id that was not scheduled prints nothing.
    QCoro::waitFor(m_scheduler->cancelJobSchedule(99));
    // The expression is the same as before; the inactive flag alone turns this update into a
    // cancellation.
    QCoro::waitFor(m_scheduler->updateJobSchedule(cronJob(1, QStringLiteral("*/5 * * * *"), false), recorder()));

    // Seven calls, four lines: one success, two errors and one cancellation.
    QCOMPARE(m_lines.size(), 4);
    QCOMPARE(m_lines[0], QStringLiteral("[SCHEDULER - OK] Programado exitosamente Job: Trabajo 1 [Cron: */5 * * * *]"));
    // Compares the beginning only, so the parser may word the rest of its message freely.
    QVERIFY2(m_lines[1].startsWith(
                 QStringLiteral("[SCHEDULER - ERROR] Expresión cron inválida en Job 2 (\"*/0 * * * *\"): Campo de minutos")),
             qPrintable(m_lines[1]));
    QVERIFY2(m_lines[2].startsWith(
                 QStringLiteral("[SCHEDULER - ERROR] Expresión cron inválida en Job 3 (\"0 25 * * *\"): Campo de horas")),
             qPrintable(m_lines[2]));
    QCOMPARE(m_lines[3], QStringLiteral("[SCHEDULER - CANCEL] Cancelada programación para Job ID: 1"));
    QVERIFY(m_scheduler->scheduledJobIds().isEmpty());
    // With the last task gone, no timer may go on waking the program.
    QVERIFY(!m_scheduler->cron().isTimerActive());
}

void SyncSchedulerTest::initializeRebuildsFromTheStore()
{
    // Job 1 is not in the store below, so it must be gone after the rebuild.
    schedule(QStringLiteral("* * * * *"));
    // Drops the line printed for job 1, so that the list compared below starts with the rebuild.
    m_lines.clear();
    // Job 8 is inactive: it gets no task and no line.
    const QList<SyncJob> stored{cronJob(7, QStringLiteral("0 8 * * 1-5")), cronJob(8, QStringLiteral("* * * * *"), false),
                                cronJob(9, QStringLiteral("*/5 * * * *"))};
    QCoro::waitFor(m_scheduler->initializeSchedules([stored] { return jobsOf(stored); }, recorder()));

    // The old tasks are released before the new ones are made, and the new ones follow the order
    // of the store.
    QCOMPARE(m_lines, (QStringList{
                          QStringLiteral("[SCHEDULER - SHUTDOWN] Detenido planificador global y liberadas las tareas."),
                          QStringLiteral("[SCHEDULER - OK] Programado exitosamente Job: Trabajo 7 [Cron: 0 8 * * 1-5]"),
                          QStringLiteral("[SCHEDULER - OK] Programado exitosamente Job: Trabajo 9 [Cron: */5 * * * *]"),
                      }));
    QCOMPARE(m_scheduler->scheduledJobIds(), (QList<qint64>{7, 9}));
}

void SyncSchedulerTest::storeErrorIsPrinted()
{
    schedule(QStringLiteral("* * * * *"));
    QCoro::waitFor(m_scheduler->initializeSchedules([] { return unreadableStore(); }, recorder()));
    QCOMPARE(m_lines.last(),
             QStringLiteral("[SCHEDULER - ERROR] Error al inicializar planificador: disco no disponible"));
    // The task from before is gone as well: the failed read does not bring the old schedule back.
    QVERIFY(m_scheduler->scheduledJobIds().isEmpty());
}

void SyncSchedulerTest::runsAtMatchingMinutesOnce()
{
    schedule(QStringLiteral("*/5 * * * *"));
    m_clock->setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 0, 0)));
    m_scheduler->cron().wake();
    m_scheduler->cron().wake();  // the same minute again
    // 10:00:30 is still in the minute that has already run.
    m_clock->advanceMs(30'000);
    m_scheduler->cron().wake();
    walk(utc(2026, 6, 1, 8, 1), utc(2026, 6, 1, 8, 16));  // 10:01 .. 10:16 local

    // Five wakes or more touch minute 10:00 or its neighbours, yet 10:00 appears once; the others
    // come from the walk at 10:05, 10:10 and 10:15.
    QCOMPARE(m_runs, (QStringList{"10:00:00+2", "10:05:00+2", "10:10:00+2", "10:15:00+2"}));
    QCOMPARE(m_lines.last(), QStringLiteral("[SCHEDULER - TRIGGER] Disparando tarea cron para Job: Trabajo 1 (1)"));
}

// Now 09:59:30 on 1 June. A once expression names its next occurrence when
// saved, at most a day ahead.
void SyncSchedulerTest::onceSchedulesRunOnceOrAreSpentWhenMissed()
{
    // Collects the ids handed to the spent action, in the order they arrive.
    QList<qint64> spent;
    m_scheduler->setSpentAction([&spent](SyncJob job) {
        spent.append(job.id());
        return passThrough();
    });
    // The type is what makes a job spent; with the same expression and no type it would be an
    // ordinary yearly one.
    const auto onceJob = [](qint64 id, const QString& expression) {
        SyncJobData data = cronJob(id, expression).data();
        data.scheduleType = ScheduleType::once;
        return SyncJob(data);
    };
    m_scheduler->_scheduleJob(onceJob(1, QStringLiteral("0 10 1 6 *")), recorder());  // in 30 s
    m_scheduler->_scheduleJob(onceJob(2, QStringLiteral("59 9 2 6 *")), recorder());  // tomorrow, a day less 30 s
    // The next match would be in June 2027, much further off than the one day a newly saved
    // expression can reach, so it counts as missed.
    m_scheduler->_scheduleJob(onceJob(3, QStringLiteral("0 9 1 6 *")), recorder());   // an hour ago
    QCOMPARE(m_scheduler->scheduledJobIds(), (QList<qint64>{1, 2}));
    // The missed one is switched off without a run, not kept for next year.
    QCOMPARE(spent, QList<qint64>{3});
    QCOMPARE(m_lines.last(), QStringLiteral("[SCHEDULER - ONCE] La hora de la programación de una sola vez del Job: "
                                            "Trabajo 3 (3) pasó con el programa cerrado; no se ejecuta y queda "
                                            "desactivada."));

    walk(utc(2026, 6, 1, 8, 0), utc(2026, 6, 1, 8, 3));  // 10:00 .. 10:03 local
    QCOMPARE(m_runs, QStringList{"10:00:00+2"});
    // Job 3 was spent while being scheduled, job 1 after its run at 10:00.
    QCOMPARE(spent, (QList<qint64>{3, 1}));
    QCOMPARE(m_scheduler->scheduledJobIds(), QList<qint64>{2});
    QVERIFY(m_lines.contains(QStringLiteral(
        "[SCHEDULER - ONCE] Programación de una sola vez cumplida para Job: Trabajo 1 (1); queda desactivada.")));
}

void SyncSchedulerTest::secondsFieldWakesEverySecond()
{
    schedule(QStringLiteral("*/30 * * * * *"));
    // Wakes 120 times, a second apart, for four matches at seconds 0 and 30.
    walk(utc(2026, 6, 1, 8, 0, 0), utc(2026, 6, 1, 8, 1, 59), 1);
    QCOMPARE(m_runs, (QStringList{"10:00:00+2", "10:00:30+2", "10:01:00+2", "10:01:30+2"}));
}

void SyncSchedulerTest::wakeAlignsToTheWallClock()
{
    schedule(QStringLiteral("0 * * * *"));
    m_clock->setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 0, 45, 250)));
    // At 10:00:45.250 the next full minute is 60,000 - 45,250 = 14,750 ms away.
    QCOMPARE(m_scheduler->cron().msUntilNextWake(), 14'750);
    QVERIFY(m_scheduler->cron().isTimerActive());
    m_scheduler->_scheduleJob(cronJob(2, QStringLiteral("* * * * * *")), recorder());
    // One task with a seconds field is enough to make the wakes go by seconds: 1,000 - 250 = 750
    // ms.
    QCOMPARE(m_scheduler->cron().msUntilNextWake(), 750);

    // A wake that comes a little early runs nothing and wakes again at the boundary.
    m_clock->setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 59, 59, 998)));
    m_scheduler->cron().wake();
    QVERIFY(!m_runs.contains(QStringLiteral("11:00:00+2")));
    // From 10:59:59.998 to 11:00:00.000. Had the early wake counted as 11:00, the next one would
    // be a whole second away.
    QCOMPARE(m_scheduler->cron().msUntilNextWake(), 2);
    m_clock->advanceMs(2);
    m_scheduler->cron().wake();
    // Two runs, because the hourly job and the every-second job both match 11:00:00.
    QCOMPARE(m_runs.count(QStringLiteral("11:00:00+2")), 2);
}

void SyncSchedulerTest::runErrorKeepsTheTask()
{
    m_scheduler->_scheduleJob(cronJob(4, QStringLiteral("* * * * *")),
                              [](SyncJob) { return failWith(QStringLiteral("origen no disponible")); });
    walk(utc(2026, 6, 1, 8, 0), utc(2026, 6, 1, 8, 1));
    // Two minutes give two failures, so the first exception did not stop the second run.
    QCOMPARE(m_lines.count(
                 QStringLiteral("[SCHEDULER - RUN ERROR] Fallo al ejecutar Job 4 por disparador cron: origen no disponible")),
             2);
    QCOMPARE(m_scheduler->scheduledJobIds(), QList<qint64>{4});
}

void SyncSchedulerTest::busyTaskHoldsBackOneRun()
{
    // The gate is a member and not a local, since waiting runs go on until cleanup() has opened
    // it.
    Gate& gate = m_gate;
    int started = 0;
    m_scheduler->_scheduleJob(cronJob(1, QStringLiteral("* * * * *")), [&](SyncJob) {
        ++started;
        return waitFor(&gate);
    });
    // 10:00 starts the run, 10:01 is held back, and 10:02 and 10:03 add nothing more.
    walk(utc(2026, 6, 1, 8, 0), utc(2026, 6, 1, 8, 3));  // four matches while the first run works
    QCOMPARE(started, 1);
    // Ends the first run. The held one then starts, reads the new count and waits for another
    // opening.
    gate.open();
    QTRY_COMPARE(started, 2);
    QTest::qWait(20);
    QCOMPARE(started, 2);  // only one was held back
    gate.open();
    // The second run sees the opening only once the event loop runs, so 10:04 still finds the task
    // busy and starts afterwards.
    walk(utc(2026, 6, 1, 8, 4), utc(2026, 6, 1, 8, 4));
    QTRY_COMPARE(started, 3);
}

void SyncSchedulerTest::cancellationWaitsForTheRunInProgress()
{
    Gate& gate = m_gate;
    m_scheduler->_scheduleJob(cronJob(1, QStringLiteral("* * * * *")), [&](SyncJob) { return waitFor(&gate); });
    walk(utc(2026, 6, 1, 8, 0), utc(2026, 6, 1, 8, 1));  // one run working, one held back
    bool cancelled = false;
    // Returns at the first suspension. The returned task is dropped, but a QCoro coroutine runs on
    // without it and sets the flag later.
    cancelAndMark(m_scheduler.get(), 1, &cancelled);
    // Gives the event loop time to finish the cancellation too early, if it were not waiting for
    // the run.
    QTest::qWait(20);
    QVERIFY(!cancelled);
    QVERIFY(!m_lines.last().startsWith(QStringLiteral("[SCHEDULER - CANCEL]")));
    gate.open();
    QTRY_VERIFY(cancelled);
    QCOMPARE(m_lines.last(), QStringLiteral("[SCHEDULER - CANCEL] Cancelada programación para Job ID: 1"));
    // Two minutes matched but one run was triggered: cancelling also drops the one held back.
    QCOMPARE(m_lines.count(QStringLiteral("[SCHEDULER - TRIGGER] Disparando tarea cron para Job: Trabajo 1 (1)")), 1);
}

// Madrid: clocks go forward 2026-03-29 02:00 -> 03:00 (01:00 UTC) and back
// 2026-10-25 03:00 -> 02:00 (01:00 UTC). `jumps` sets the clock to a UTC
// moment and wakes once; `walk` then goes on minute by minute.
void SyncSchedulerTest::clockChanges_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QDateTime>("jumpAt");    // invalid: no jump
    QTest::addColumn<qint64>("jumpSeconds");  // added to the clock at jumpAt
    QTest::addColumn<QStringList>("runs");

    const QDateTime none;
    // 01:59+1 is followed by 03:00+2, so 02:30 does not exist that day. The job runs at the first
    // minute after the gap.
    QTest::newRow("fixed time in the skipped hour runs once after it")
        << "30 2 * * *" << utc(2026, 3, 28, 23, 59) << utc(2026, 3, 29, 3, 0) << none << qint64(0)
        << QStringList{"03:00:00+2"};
    QTest::newRow("fixed time at the jump itself")
        << "0 2 * * *" << utc(2026, 3, 28, 23, 59) << utc(2026, 3, 29, 3, 0) << none << qint64(0)
        << QStringList{"03:00:00+2"};
    // The wildcard hour gets no make-up run: 03:00+2 comes half an hour of real time after
    // 01:30+1.
    QTest::newRow("step minutes follow real time forward")
        << "*/30 * * * *" << utc(2026, 3, 28, 23, 59) << utc(2026, 3, 29, 2, 0) << none << qint64(0)
        << QStringList{"01:00:00+1", "01:30:00+1", "03:00:00+2", "03:30:00+2", "04:00:00+2"};
    // 02:30 comes at 00:30 UTC and again at 01:30 UTC; only the first counts for a fixed time.
    QTest::newRow("fixed time in the repeated hour runs once")
        << "30 2 * * *" << utc(2026, 10, 24, 23, 59) << utc(2026, 10, 25, 2, 0) << none << qint64(0)
        << QStringList{"02:30:00+2"};
    QTest::newRow("step minutes follow real time back")
        << "*/30 * * * *" << utc(2026, 10, 24, 23, 59) << utc(2026, 10, 25, 2, 0) << none << qint64(0)
        << QStringList{"02:00:00+2", "02:30:00+2", "02:00:00+1", "02:30:00+1", "03:00:00+1"};
    // 02:00 is real twice, an hour apart, and a job for each hour runs both times.
    QTest::newRow("hourly with wildcard hour runs every real hour")
        << "0 * * * *" << utc(2026, 10, 24, 23, 59) << utc(2026, 10, 25, 2, 0) << none << qint64(0)
        << QStringList{"02:00:00+2", "02:00:00+1", "03:00:00+1"};
    // The clock goes from 06:59 to 12:00 local time. 09:00 lies in between and is not made up.
    QTest::newRow("clock set 5 h forward: no catch-up")
        << "0 9 * * *" << utc(2026, 6, 1, 4, 59) << utc(2026, 6, 1, 10, 30) << utc(2026, 6, 1, 5, 0)
        << qint64(5 * 3600) << QStringList{};
    // The matches from 07:00 to 11:55 are dropped; 12:00 runs because the clock lands on it.
    QTest::newRow("clock set 5 h forward: no burst")
        << "*/5 * * * *" << utc(2026, 6, 1, 4, 59) << utc(2026, 6, 1, 10, 1) << utc(2026, 6, 1, 5, 0)
        << qint64(5 * 3600) << QStringList{"12:00:00+2"};
    // 09:00 runs, then the clock goes from 09:01 back to 04:01 and reaches 09:00 a second time.
    QTest::newRow("clock set 5 h back: the new time runs again")
        << "0 9 * * *" << utc(2026, 6, 1, 6, 59) << utc(2026, 6, 1, 7, 30) << utc(2026, 6, 1, 7, 1)
        << qint64(-5 * 3600) << QStringList{"09:00:00+2", "09:00:00+2"};
    // The single wake comes at 09:00:40. A gap of minutes is made up, unlike the jumps of hours
    // above.
    QTest::newRow("late wake catches the missed minute")
        << "0 9 * * *" << utc(2026, 6, 1, 6, 58) << utc(2026, 6, 1, 6, 59) << utc(2026, 6, 1, 6, 59)
        << qint64(100) << QStringList{"09:00:40+2"};
}

void SyncSchedulerTest::clockChanges()
{
    QFETCH(QString, expression);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QDateTime, jumpAt);
    QFETCH(qint64, jumpSeconds);
    QFETCH(QStringList, runs);

    // The clock is set before scheduling, so the scheduler starts counting from this moment and
    // not from the one set in init().
    m_clock->setUtc(from);
    schedule(expression);
    QDateTime t = from.addSecs(60);
    for (; t <= to; t = t.addSecs(60)) {
        if (jumpAt.isValid() && t == jumpAt) {
            // The timer has run its real minute; the wall clock has moved by more.
            t = t.addSecs(jumpSeconds);
            // Makes the jump happen once. After a jump back the loop reaches the same moment again
            // and would otherwise repeat it without end.
            jumpAt = QDateTime();
        }
        m_clock->setUtc(t);
        m_scheduler->cron().wake();
    }
    QCOMPARE(m_runs, runs);
}

QTEST_GUILESS_MAIN(SyncSchedulerTest)
#include "tst_sync_scheduler.moc"
