/*
 * Checks when the interval, idle and network sources ask for job runs, using fakes for the clock,
 * the idle time, the connection news and the reachability of shares. A source gets its jobs
 * through setJobs, decides in check() by the fake clock, and passes its requests to a sink that
 * Requests collects. Time stands still unless a test moves it, so a test sets the clock, and the
 * idle time where it matters, before it calls check(). Only the looks at the shares run on a
 * thread of their own; the tests wait for their end through the sharesLooked signal.
 */
#include "platform/Clock.h"
#include "platform/IdleTime.h"
#include "platform/NetworkEvents.h"
#include "store/SyncJob.h"
#include "triggers/IdleRunSource.h"
#include "triggers/IntervalRunSource.h"
#include "triggers/NetworkRunSource.h"

#include <QHash>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// In milliseconds, and 64 bits wide so that products with it are too.
constexpr qint64 minute = 60 * 1000;

// Elapsed time that moves only when the test moves it.
class FakeClock final : public Clock {
public:
    qint64 nowMs() const override { return m_ms; }
    void advance(qint64 ms) { m_ms += ms; }
    void set(qint64 ms) { m_ms = ms; }

private:
    // Not zero, so due times have to be worked out from nowMs() and not from zero.
    qint64 m_ms = 1'000'000;
};

// Collects what a source asks for. The sink keeps a pointer to this object, so it is declared
// before the source in each test and outlives it.
struct Requests {
    QList<RunRequest> list;
    RunRequestSink sink()
    {
        return [this](RunRequest request) { list.append(std::move(request)); };
    }
    // The job ids handed over since the last call, all of `origin`.
    QList<qint64> take(RunOrigin origin)
    {
        QList<qint64> ids;
        for (const RunRequest& request : std::as_const(list)) {
            // Ends the whole test program, since a request of the wrong kind would make the
            // returned ids meaningless.
            if (request.origin != origin || !request.isFull())
                qFatal("a request of another origin, or a partial one");
            ids.append(request.jobId);
        }
        // Emptied here, so a later check that the list is empty speaks only of what came after
        // this call.
        list.clear();
        return ids;
    }
};

// Builds a job whose two folders lie under a prefix of its own: job 7 gets /datos/7/a and
// /datos/7/b, so a test can set the reachability of one job's folders alone.
SyncJob job(qint64 id, SyncJob::Changes changes = {})
{
    SyncJobData data;
    data.id = id;
    data.name = QStringLiteral("Trabajo %1").arg(id);
    data.sourcePath = QStringLiteral("/datos/%1/a").arg(id);
    data.targetPath = QStringLiteral("/datos/%1/b").arg(id);
    return SyncJob(data).copyWith(changes);
}

// The interval depends on autoSyncOnNetwork as well: a job with that switched off is never due,
// whatever its minutes.
SyncJob intervalJob(qint64 id, std::optional<int> minutes)
{
    return job(id, {.autoSyncOnNetwork = true, .autoSyncIntervalMinutes = {minutes}});
}

class FakeIdleTime final : public platform::IdleTime {
public:
    bool isAvailable() const override { return available; }
    // Without availability the reading is null, even if a test has set an idle time.
    std::optional<qint64> idleMs() override { return available ? idle : std::nullopt; }
    bool available = true;
    std::optional<qint64> idle = 0;
};

class FakeNetworkEvents final : public platform::NetworkEvents {
public:
    // Follows the convention the source passes on: an empty string means started, other text is
    // the reason for the refusal. After a refusal no callback is kept, so isRunning stays false.
    QString start(std::function<void()> connectionUp) override
    {
        if (!refusal.isEmpty())
            return refusal;
        m_report = std::move(connectionUp);
        return QString();
    }
    // The callback is also the running flag. Dropping it makes a later report() do nothing.
    void stop() override { m_report = {}; }
    bool isRunning() const override { return bool(m_report); }
    void report()
    {
        if (m_report)
            m_report();
    }
    QString refusal;

private:
    std::function<void()> m_report;
};

// Folders by path prefix; asked on the look's own thread, which may outlive
// a test: one instance serves the whole run (cleared by each test).
class FakeShares final : public platform::NetworkShares {
public:
    void clear()
    {
        // The tests change the states on their own thread while a look may be reading them on
        // another.
        QMutexLocker lock(&m_mutex);
        m_states.clear();
    }
    void set(const QString& prefix, std::optional<bool> reachable)
    {
        QMutexLocker lock(&m_mutex);
        m_states.insert(prefix, reachable);
    }
    // True or false for a folder under a prefix that was set, null for others. Null makes a job
    // run on connection news without waiting for a share, as job 1 does in the tests.
    std::optional<bool> reachable(const QString& folder) const override
    {
        QMutexLocker lock(&m_mutex);
        // The hash has no fixed order, so prefixes that overlap would give an arbitrary answer;
        // the tests set one prefix at a time.
        for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
            if (folder.startsWith(it.key()))
                return it.value();
        }
        return std::nullopt;
    }

private:
    // Mutable, because reachable() is const and still has to lock.
    mutable QMutex m_mutex;
    QHash<QString, std::optional<bool>> m_states;
};

}  // namespace

class TestRunSources : public QObject {
    Q_OBJECT

    FakeShares m_shares;
    // Each network test takes the shares through here, so no state set by an earlier test remains.
    FakeShares& freshShares()
    {
        m_shares.clear();
        return m_shares;
    }

private Q_SLOTS:
    // ---- interval ----

    void intervalCountsFromTheEndOfTheLastRun()
    {
        FakeClock clock;
        Requests requests;
        IntervalRunSource source(clock, requests.sink());
        const qint64 start = clock.nowMs();
        source.setJobs({intervalJob(1, 5), job(2), intervalJob(3, 20)});
        // Job 2 has no interval switched on, and therefore no due time.
        QCOMPARE(source.nextDueMs(2), std::nullopt);

        // No run has ended yet: counted from the start, no burst at once.
        source.check();
        QVERIFY(requests.list.isEmpty());
        // One millisecond before and then exactly at the due time: the limit itself counts as due.
        clock.set(start + 5 * minute - 1);
        source.check();
        QVERIFY(requests.list.isEmpty());
        clock.set(start + 5 * minute);
        source.check();
        QCOMPARE(requests.take(RunOrigin::interval), QList<qint64>{1});

        // The run took 3 minutes: the next one is 5 minutes after its end.
        clock.set(start + 8 * minute);
        // The end is taken from the clock at this call, so the clock is moved first.
        source.runEnded(1);
        QCOMPARE(source.nextDueMs(1), start + 13 * minute);
        clock.set(start + 13 * minute - 1);
        source.check();
        QVERIFY(requests.list.isEmpty());
        // Job 1 was due at minute 13 and is 7 minutes late, which still gives one request and not
        // several. Job 3 has had no run, so its 20 minutes count from the start.
        clock.set(start + 20 * minute);
        source.check();
        QCOMPARE(requests.take(RunOrigin::interval), (QList<qint64>{1, 3}));
        // A run that never reports its end does not stop the interval.
        clock.set(start + 25 * minute);
        // Job 1 was asked for at minute 20 and no end was reported, so its next 5 minutes count
        // from that request.
        source.check();
        QCOMPARE(requests.take(RunOrigin::interval), QList<qint64>{1});
    }

    void intervalLength_data()
    {
        QTest::addColumn<int>("stored");  // -1: null
        QTest::addColumn<int>("minutes");
        QTest::newRow("null is 10") << -1 << 10;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("90") << 90 << 90;
        QTest::newRow("0 stored by an old version counts as 1") << 0 << 1;
        QTest::newRow("negative counts as 1") << -7 << 1;
    }

    void intervalLength()
    {
        QFETCH(int, stored);
        QFETCH(int, minutes);
        FakeClock clock;
        Requests requests;
        IntervalRunSource source(clock, requests.sink());
        const qint64 start = clock.nowMs();
        // The data column is a plain int, so -1 is turned into null here; -7 stays a stored number
        // and counts as 1 minute.
        source.setJobs({intervalJob(4, stored == -1 ? std::nullopt : std::optional<int>(stored))});
        clock.set(start + minutes * minute - 1);
        source.check();
        QVERIFY(requests.list.isEmpty());
        clock.set(start + minutes * minute);
        source.check();
        QCOMPARE(requests.take(RunOrigin::interval), QList<qint64>{4});
    }

    void intervalChangeCountsFromTheSamePoint_data()
    {
        QTest::addColumn<int>("changedAt");  // minutes after the last run's end
        QTest::addColumn<int>("newInterval");
        QTest::addColumn<int>("dueAt");
        QTest::newRow("shorter, still ahead") << 3 << 5 << 5;
        // The new due time, minute 5, lies before the change at minute 7, so the request comes
        // with the first check after it.
        QTest::newRow("shorter, already passed: at once") << 7 << 5 << 7;
        QTest::newRow("longer") << 3 << 30 << 30;
    }

    void intervalChangeCountsFromTheSamePoint()
    {
        QFETCH(int, changedAt);
        QFETCH(int, newInterval);
        QFETCH(int, dueAt);
        FakeClock clock;
        Requests requests;
        IntervalRunSource source(clock, requests.sink());
        source.setJobs({intervalJob(1, 10)});
        // The end lies 2 minutes after the first setJobs, so counting from the wrong one of the
        // two points gives another due time.
        const qint64 ended = clock.nowMs() + 2 * minute;
        clock.set(ended);
        source.runEnded(1);
        clock.set(ended + changedAt * minute);
        source.setJobs({intervalJob(1, newInterval)});
        // Holds for a due time in the past too: in the second row it is minute 5 while the clock
        // stands at 7.
        QCOMPARE(source.nextDueMs(1), ended + newInterval * minute);
        // With the due time already passed there is no earlier moment to test, and the check below
        // runs at the time of the change.
        if (dueAt > changedAt) {
            clock.set(ended + dueAt * minute - 1);
            source.check();
            QVERIFY(requests.list.isEmpty());
            clock.set(ended + dueAt * minute);
        }
        source.check();
        QCOMPARE(requests.take(RunOrigin::interval), QList<qint64>{1});
    }

    void intervalOfAJobSwitchedOffOrRemoved()
    {
        FakeClock clock;
        Requests requests;
        IntervalRunSource source(clock, requests.sink());
        const qint64 start = clock.nowMs();
        source.setJobs({intervalJob(1, 5), intervalJob(2, 5)});
        clock.set(start + 3 * minute);
        // Job 1 switched off, job 2 removed.
        source.setJobs({intervalJob(1, 5).copyWith({.autoSyncOnNetwork = false})});
        // Both jobs would have been due at minute 5 under their old settings.
        clock.set(start + 60 * minute);
        source.check();
        QVERIFY(requests.list.isEmpty());
        source.runEnded(1);  // a manual run of it: nothing planned
        QCOMPARE(source.nextDueMs(1), std::nullopt);

        // Switched on again: counted from then.
        source.setJobs({intervalJob(1, 5)});
        // Minute 60 plus 5: the time spent switched off does not count, or the job would run at
        // once.
        QCOMPARE(source.nextDueMs(1), start + 65 * minute);
        source.check();
        QVERIFY(requests.list.isEmpty());

        // Stopped with the program: nothing more.
        source.stop();
        // Past the 65 minutes at which job 1 would have been due.
        clock.set(start + 70 * minute);
        source.check();
        QVERIFY(requests.list.isEmpty());
    }

    // ---- idle ----

    void idleRunsAfterTenMinutesOncePerIdlePeriod()
    {
        FakeClock clock;
        FakeIdleTime idle;
        Requests requests;
        IdleRunSource source(clock, idle, requests.sink(), {});
        QVERIFY(source.isAvailable());
        // Jobs 1 and 3 show the two ways to ask for idle runs, the switch and an active idle
        // schedule. Job 2 has neither, and the schedule of job 4 is not active.
        source.setJobs({job(1, {.autoSyncOnIdle = true}), job(2),
                        job(3, {.isScheduleActive = true, .scheduleType = {ScheduleType::idle}}),
                        job(4, {.isScheduleActive = false, .scheduleType = {ScheduleType::idle}})});

        idle.idle = 10 * minute - 1000;
        source.check();
        QVERIFY(requests.list.isEmpty());
        // The next look comes when the ten minutes are reached, not a poll later.
        QCOMPARE(source.nextCheckInMs(), 1000);

        // Clock and idle time move together, as in reality; the source compares the two to tell
        // whether the idle period went on.
        clock.advance(1000);
        idle.idle = 10 * minute;
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), (QList<qint64>{1, 3}));
        // With the threshold passed there is no moment to aim for, so the looks fall back to every
        // 30 seconds.
        QCOMPARE(source.nextCheckInMs(), 30000);

        // Still the same idle period.
        for (int look = 0; look < 5; ++look) {
            clock.advance(30000);
            *idle.idle += 30000;
            source.check();
        }
        QVERIFY(requests.list.isEmpty());

        // Somebody used the mouse; ten idle minutes later, the next request.
        clock.advance(30000);
        // Thirty seconds have passed but only 4 are idle, so there was input in between and a new
        // period has begun.
        idle.idle = 4000;
        source.check();
        QVERIFY(requests.list.isEmpty());
        // The 4 seconds already idle are part of the ten minutes: 4000 plus 596000 makes 600000.
        clock.advance(10 * minute - 4000);
        idle.idle = 10 * minute;
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), (QList<qint64>{1, 3}));
    }

    void idlePeriodEndsWithInputBetweenTwoLooks_data()
    {
        QTest::addColumn<qint64>("elapsed");   // between the two looks
        QTest::addColumn<qint64>("idleRead");  // at the second look
        QTest::addColumn<bool>("newPeriod");
        QTest::newRow("idle grew with the time") << 20 * minute << 31 * minute << false;
        // The idle time is 1.5 seconds less than the clock would give. Such a small difference is
        // taken for imprecise reading and not for input.
        QTest::newRow("read a little short") << 20 * minute << 31 * minute - 1500 << false;
        // Twelve idle minutes after 20 elapsed ones put the input 8 minutes after the first look.
        // Neither look saw a short idle time, so only the comparison with the clock reveals the
        // new period.
        QTest::newRow("input, then ten idle minutes (a suspend)") << 20 * minute << 12 * minute << true;
    }

    void idlePeriodEndsWithInputBetweenTwoLooks()
    {
        QFETCH(qint64, elapsed);
        QFETCH(qint64, idleRead);
        QFETCH(bool, newPeriod);
        FakeClock clock;
        FakeIdleTime idle;
        Requests requests;
        IdleRunSource source(clock, idle, requests.sink(), {});
        source.setJobs({job(1, {.autoSyncOnIdle = true})});
        // The first look finds 11 minutes, so 31 is the reading that fits 20 minutes without
        // input.
        idle.idle = 11 * minute;
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), QList<qint64>{1});
        clock.advance(elapsed);
        idle.idle = idleRead;
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), newPeriod ? QList<qint64>{1} : QList<qint64>{});
    }

    void idleJobSwitchedOnDuringAnIdlePeriodRunsInIt()
    {
        FakeClock clock;
        FakeIdleTime idle;
        Requests requests;
        IdleRunSource source(clock, idle, requests.sink(), {});
        source.setJobs({job(1, {.autoSyncOnIdle = true})});
        idle.idle = 15 * minute;
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), QList<qint64>{1});
        source.setJobs({job(1, {.autoSyncOnIdle = true}), job(2, {.autoSyncOnIdle = true})});
        clock.advance(30000);
        *idle.idle += 30000;
        // What has been asked for is remembered per job: job 1 had its run in this period, while
        // job 2 is new and gets one although the threshold was passed long ago.
        source.check();
        QCOMPARE(requests.take(RunOrigin::idle), QList<qint64>{2});
    }

    void idleWhereTheDesktopDoesNotTell()
    {
        FakeClock clock;
        FakeIdleTime idle;
        idle.available = false;
        Requests requests;
        IdleRunSource source(clock, idle, requests.sink(), {});
        QVERIFY(!source.isAvailable());
        source.setJobs({job(1, {.autoSyncOnIdle = true})});
        // Minus one stands for no further look, since there is nothing to poll.
        QCOMPARE(source.nextCheckInMs(), -1);
        idle.idle = 60 * minute;
        source.check();
        QVERIFY(requests.list.isEmpty());

        // The desktop's own reader, on the offscreen platform this test runs on.
        QVERIFY(!platform::desktopIdleTime(QStringLiteral("offscreen"))->isAvailable());
        QVERIFY(!platform::desktopIdleTime(QStringLiteral("wayland"))->isAvailable());
    }

    // ---- network ----

    void networkNewsIsSettledBeforeTheRequests_data()
    {
        QTest::addColumn<QList<qint64>>("news");  // ms after the start
        QTest::addColumn<qint64>("handedOverAt");
        // Requests follow 5 seconds after the last news.
        QTest::newRow("one piece of news") << QList<qint64>{0} << qint64(5000);
        // The news at 3000 restarts the quiet time, which gives 8000.
        QTest::newRow("a burst: quiet after the last") << QList<qint64>{0, 1000, 3000} << qint64(8000);
        // News every 4 seconds never leaves 5 quiet ones; the last before the limit, at 28000,
        // would postpone the requests to 33000. The limit of 30 seconds from the first news ends
        // the wait earlier.
        QTest::newRow("news that never stops: at most 30 s")
            << QList<qint64>{0, 4000, 8000, 12000, 16000, 20000, 24000, 28000, 32000} << qint64(30000);
    }

    void networkNewsIsSettledBeforeTheRequests()
    {
        QFETCH(QList<qint64>, news);
        QFETCH(qint64, handedOverAt);
        FakeClock clock;
        FakeNetworkEvents events;
        FakeShares& shares = freshShares();
        Requests requests;
        NetworkRunSource source(clock, &events, shares, requests.sink(), {});
        QCOMPARE(source.start(), QString());
        QVERIFY(events.isRunning());
        source.setJobs({job(1, {.autoSyncOnNetwork = true}), job(2), job(3, {.autoSyncOnNetwork = true})});
        const qint64 start = clock.nowMs();
        // Every millisecond the check is asked would also do; every 500 ms shows the moment.
        for (qint64 at = 0; at <= 40000; at += 500) {
            clock.set(start + at);
            // The times in the data are multiples of the 500 ms step, so none is skipped. News is
            // reported before the check of the same moment, so it can still postpone the requests.
            if (news.contains(at))
                events.report();
            source.check();
            if (!requests.list.isEmpty()) {
                // The first moment with requests is the one that counts. If none ever comes, the
                // loop runs out and the take below finds an empty list.
                QCOMPARE(at, handedOverAt);
                break;
            }
        }
        QCOMPARE(requests.take(RunOrigin::network), (QList<qint64>{1, 3}));
        // Handed over once.
        clock.advance(60000);
        source.check();
        QVERIFY(requests.list.isEmpty());

        source.stop();
        QVERIFY(!events.isRunning());
    }

    void networkFileSystemJobRunsWhenItsShareBecomesReachable()
    {
        FakeClock clock;
        FakeNetworkEvents events;
        FakeShares& shares = freshShares();
        // The closing slash keeps the prefix from matching a job such as 70.
        shares.set(QStringLiteral("/datos/7/"), false);  // job 7's folders, unmounted
        Requests requests;
        NetworkRunSource source(clock, &events, shares, requests.sink(), {});
        source.start();
        // Created before setJobs, which starts the first look, so that its signal cannot be
        // missed.
        QSignalSpy looked(&source, &NetworkRunSource::sharesLooked);
        source.setJobs({job(1, {.autoSyncOnNetwork = true}), job(7, {.autoSyncOnNetwork = true})});
        QVERIFY(looked.wait(5000));
        QVERIFY(requests.list.isEmpty());

        // The connection comes up: job 7 waits for its share.
        events.report();
        // The quiet time after one piece of news, so the next check hands over.
        clock.advance(5000);
        source.check();
        QCOMPARE(requests.take(RunOrigin::network), QList<qint64>{1});
        // The news also brings a look at the shares. It is awaited here, as its signal would
        // otherwise end the next wait before the look that is meant.
        QVERIFY(looked.wait(5000));
        QVERIFY(requests.list.isEmpty());

        // Mounted and answering: job 7 runs, once.
        shares.set(QStringLiteral("/datos/7/"), true);
        // Changing the state alone does nothing; the source learns of it with its next look.
        source.lookAtShares();
        QVERIFY(looked.wait(5000));
        QCOMPARE(requests.take(RunOrigin::network), QList<qint64>{7});
        // The share is still reachable. Only the change from unreachable to reachable brings a
        // run, not the state.
        source.lookAtShares();
        QVERIFY(looked.wait(5000));
        QVERIFY(requests.list.isEmpty());

        // Gone and back again: one more run.
        shares.set(QStringLiteral("/datos/7/"), false);
        // The source has to see the share gone: without this look the two changes would cancel out
        // unnoticed.
        source.lookAtShares();
        QVERIFY(looked.wait(5000));
        shares.set(QStringLiteral("/datos/7/"), true);
        source.lookAtShares();
        QVERIFY(looked.wait(5000));
        QCOMPARE(requests.take(RunOrigin::network), QList<qint64>{7});
    }

    void networkShareReachableAtTheStartBringsNoRun()
    {
        FakeClock clock;
        FakeShares& shares = freshShares();
        shares.set(QStringLiteral("/datos/7/"), true);
        Requests requests;
        // No news of connections at all: the shares are still looked at.
        NetworkRunSource source(clock, nullptr, shares, requests.sink(), {});
        QCOMPARE(source.start(), QString());
        QSignalSpy looked(&source, &NetworkRunSource::sharesLooked);
        source.setJobs({job(7, {.autoSyncOnNetwork = true})});
        QVERIFY(looked.wait(5000));
        // The first look only records that the share is there, and the second finds no change, so
        // neither asks for a run.
        source.lookAtShares();
        QVERIFY(looked.wait(5000));
        QVERIFY(requests.list.isEmpty());
    }

    void networkEventsTheSystemRefused()
    {
        FakeClock clock;
        FakeNetworkEvents events;
        // Set before start(), because the fake decides there whether to refuse.
        events.refusal = QStringLiteral("Operation not permitted");
        FakeShares& shares = freshShares();
        Requests requests;
        NetworkRunSource source(clock, &events, shares, requests.sink(), {});
        QCOMPARE(source.start(), QStringLiteral("Operation not permitted"));
        QVERIFY(!events.isRunning());
    }
};

// No graphical application is needed: the idle time readers are asked for by platform name, and
// the signals from the looks only need a core event loop.
QTEST_GUILESS_MAIN(TestRunSources)
#include "tst_run_sources.moc"
