/*
 * Runs JobStore against a real database file and checks what it writes, reads back and refuses.
 * Each test function makes its own StoreFolder and then a JobStore on the folder's resolver, so
 * tests share no rows and ids start from 1 again; the folder is declared first and so outlives the
 * store. Jobs mostly go in through sampleJob() or storedJob(), are edited as copies with
 * copyWith() or data(), and are written back by updateJob(). RawDatabase opens the same file
 * beside the store, to see rows the store's calls don't return, to compare dumps before and after,
 * or to plant values.
 */
#include "platform/DateTimeClock.h"
#include "store/JobStore.h"
#include "store/StoreErrors.h"
#include "store/StoreFixture.h"

#include <QTest>

#include <functional>

using namespace corvane;
using namespace corvane::test;

using JobWrite = std::function<void(JobStore&)>;
// Test data columns travel as meta types, so the std::function has to be declared as one before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(JobWrite)

class JobOperationsTest : public QObject {
    Q_OBJECT

private:
    // A stored job to edit: inserted through the store, read back.
    static SyncJob storedJob(JobStore& store, const QString& name)
    {
        // The job is looked up by the id just returned, since the store may already hold others.
        // The caller gets the record as the store rebuilt it, column defaults included.
        const qint64 id = store.insertJob(sampleJob(name));
        for (const SyncJob& job : store.getAllJobs()) {
            if (job.id() == id)
                return job;
        }
        // Reached only if the inserted id is not listed. QVERIFY and QFAIL return without a value,
        // so they can't be used in a function that returns a SyncJob; qFatal ends the whole
        // program instead.
        qFatal("inserted job not found");
    }

private Q_SLOTS:
    // Columns that insert() doesn't mention get their value from the table. The expected record
    // sets only the given fields and the id, so the comparison holds only while the table's
    // defaults and those of SyncJobData agree.
    void insertFormTakesTheColumnDefaults()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJobsCompanion companion = SyncJobsCompanion::insert(
            QStringLiteral("Docs"), QStringLiteral("C:\\Docs"), QStringLiteral("E:\\Docs"),
            SyncDirection::biDirectional, ConflictRule::overwriteAlways, true, false,
            std::optional<QString>(QStringLiteral("0 * * * *")));
        QCOMPARE(store.insertJob(companion), 1);

        SyncJobData expected;
        expected.id = 1;
        expected.name = QStringLiteral("Docs");
        expected.sourcePath = QStringLiteral("C:\\Docs");
        expected.targetPath = QStringLiteral("E:\\Docs");
        expected.direction = SyncDirection::biDirectional;
        expected.conflictRule = ConflictRule::overwriteAlways;
        expected.isScheduleActive = true;
        expected.cronExpression = QStringLiteral("0 * * * *");
        QCOMPARE(store.getAllJobs(), QList<SyncJob>{SyncJob(expected)});
    }

    void everyFieldRoundTrips()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        SyncJobsCompanion c = sampleJob(QStringLiteral("Todo"));
        // An id given by the caller is honoured and returned: 40, where an empty table would
        // otherwise hand out 1.
        c.id = 40;
        c.status = JobStatus::error;
        c.isReversedUi = true;
        c.cronExpression = std::optional<QString>(QStringLiteral("0 3 * * 1"));
        c.triggerOnUsb = true;
        // Accents and a character outside the basic plane would show damage from a text conversion
        // on the way to the file or back.
        c.usbVolumeId = std::optional<QString>(QStringLiteral("Ñandú 💾"));
        c.isRealTimeActive = true;
        c.scheduleType = std::optional<ScheduleType>(ScheduleType::idle);
        c.scheduleStartTime = std::optional<QString>(QStringLiteral("07:05"));
        // A QString() inside a filled optional means empty text, not "no value". If it were stored
        // as SQL NULL, the read would give an empty optional and the comparison below would fail.
        c.scheduleDaysOfWeek = std::optional<QString>(QString());
        c.autoSyncOnNetwork = true;
        c.autoSyncIntervalMinutes = std::optional<int>(90);
        c.autoSyncOnFileChanges = true;
        // A negative delay is stored as given: insertJob puts no lower bound of zero on this
        // field.
        c.autoSyncDelaySeconds = std::optional<int>(-5);
        c.autoSyncOnIdle = true;
        c.autoSyncOnAppStart = true;
        c.ignoreOneHourDiff = true;
        c.copySecurityAttributes = true;
        c.copyLockedFiles = true;
        c.propagateDeletions = false;
        c.propagateModifications = false;
        // Whole seconds, because the column drops milliseconds and the value could not come back
        // equal otherwise.
        c.lastSyncTime = std::optional<QDateTime>(localTime(23, 59, 59));
        QCOMPARE(store.insertJob(c), 40);

        const SyncJob job = store.getAllJobs().value(0);
        QCOMPARE(job.usbVolumeId(), QStringLiteral("Ñandú 💾"));
        QCOMPARE(job.scheduleDaysOfWeek(), QString());  // empty, not null
        QCOMPARE(job.scheduleType(), ScheduleType::idle);
        QCOMPARE(job.autoSyncDelaySeconds(), -5);
        QCOMPARE(job.lastSyncTime(), localTime(23, 59, 59));
        QVERIFY(job.isReversedUi() && job.copyLockedFiles() && !job.propagateModifications());

        // Written back whole and read again, the record is unchanged.
        QVERIFY(store.updateJob(job));
        QCOMPARE(store.getAllJobs(), QList<SyncJob>{job});
    }

    // The names are not in alphabetical order, so a list sorted by name would come back as a, b, c
    // and fail. An empty store gives an empty list, not an error.
    void jobsComeBackInInsertionOrder()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        QVERIFY(store.getAllJobs().isEmpty());
        for (const char* name : {"c", "a", "b"})
            store.insertJob(sampleJob(QLatin1String(name)));
        QStringList names;
        QList<qint64> ids;
        for (const SyncJob& job : store.getAllJobs()) {
            names.append(job.name());
            ids.append(job.id());
        }
        QCOMPARE(names, (QStringList{"c", "a", "b"}));
        QCOMPARE(ids, (QList<qint64>{1, 2, 3}));
    }

    // The newest row is the one deleted because that is where reuse would show: for a plain
    // integer key SQLite takes the highest id in the table plus one, which would give 2 again.
    // Here a is 1, b is 2, and c must be 3.
    void idsAreNeverReused()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        store.insertJob(sampleJob(QStringLiteral("a")));
        const qint64 second = store.insertJob(sampleJob(QStringLiteral("b")));
        store.deleteJob(second);
        QCOMPARE(store.insertJob(sampleJob(QStringLiteral("c"))), second + 1);
    }

    // The fraction is cut off, not rounded: 10:15:30.750 comes back as 10:15:30, where rounding
    // would give 10:15:31.
    void lastSyncTimeLosesItsMilliseconds()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("t"));
        SyncJob::Changes change;
        change.lastSyncTime = std::optional<QDateTime>(localTime(10, 15, 30, 750));
        QVERIFY(store.updateJob(job.copyWith(change)));

        const std::optional<QDateTime> back = store.getAllJobs().value(0).lastSyncTime();
        QVERIFY(back);
        QCOMPARE(*back, localTime(10, 15, 30));
        // Comparing two QDateTime values looks at the instant alone, so a UTC value would pass the
        // line above; that the time comes back on the local clock needs its own check.
        QVERIFY(isLocalClock(*back));
        // Read past the store, to pin the stored form itself: whole seconds since the epoch, as an
        // integer.
        QCOMPARE(RawDatabase(folder.databaseFile()).integer(QStringLiteral("SELECT last_sync_time FROM sync_jobs;")),
                 localTime(10, 15, 30).toSecsSinceEpoch());
    }

    // updateJob writes the whole record, so a field that was not edited survives only because
    // copyWith carries it along. The interval of 5 checks that, and the second job checks that the
    // write stays on its own row.
    void updateReplacesTheWholeRow()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        SyncJobsCompanion c = sampleJob(QStringLiteral("a"));
        c.scheduleType = std::optional<ScheduleType>(ScheduleType::monthly);
        c.autoSyncIntervalMinutes = std::optional<int>(5);
        store.insertJob(c);
        const qint64 otherId = store.insertJob(sampleJob(QStringLiteral("other")));
        const SyncJob other = store.getAllJobs().value(1);

        SyncJob::Changes change;
        // The slots of Changes for nullable fields are optionals inside a slot: an untouched slot
        // keeps the old value, while a filled slot holding an empty optional, as here, clears the
        // field.
        change.scheduleType = std::optional<ScheduleType>();
        change.status = JobStatus::syncing;
        const SyncJob edited = store.getAllJobs().value(0).copyWith(change);
        QVERIFY(store.updateJob(edited));

        const QList<SyncJob> jobs = store.getAllJobs();
        QCOMPARE(jobs, (QList<SyncJob>{edited, other}));
        QCOMPARE(jobs[0].autoSyncIntervalMinutes(), 5);
        // The cleared type must be NULL in the file, not empty text. The edited job is the first
        // one inserted, so its id is 1.
        QVERIFY(RawDatabase(folder.databaseFile())
                    .rows(QStringLiteral("SELECT id FROM sync_jobs WHERE schedule_type IS NULL;"))
                    .contains(QStringLiteral("1")));
        QCOMPARE(other.id(), otherId);
    }

    // A run writes only its status (and end time) onto the row as it is now:
    // a setting changed during the run stays.
    void statusWriteKeepsEveryOtherField()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        // Plays the copy a run loaded when it began. The job is then renamed and saved, and the
        // status write that follows takes only an id, a status and an end time, so it has no old
        // fields to put back.
        const SyncJob loadedAtStart = storedJob(store, QStringLiteral("a"));
        const SyncJob edited = loadedAtStart.copyWith({.name = QStringLiteral("b"), .propagateDeletions = false});
        QVERIFY(store.updateJob(edited));

        const QDateTime end = localTime(10, 15, 30);
        QVERIFY(store.updateJobStatus(edited.id(), JobStatus::synced, end));
        QCOMPARE(store.getAllJobs().value(0),
                 edited.copyWith({.status = JobStatus::synced, .lastSyncTime = {std::optional<QDateTime>(end)}}));
        // Without an end time the status changes alone, and the last one recorded stays.
        QVERIFY(store.updateJobStatus(edited.id(), JobStatus::error));
        QCOMPARE(store.getAllJobs().value(0).lastSyncTime(), std::optional<QDateTime>(end));
        // An id with no row is reported by false, not by an exception.
        QVERIFY(!store.updateJobStatus(99, JobStatus::synced, end));
    }

    // A run found cut off stays listed, for this connection and any other
    // program's, until it is cleared; the job shows the error with the rest
    // of its row as stored.
    void interruptedRunStaysListedUntilCleared()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob first = storedJob(store, QStringLiteral("a"));
        const SyncJob second = storedJob(store, QStringLiteral("b"));
        const QDateTime lastEnd = localTime(10, 15, 30);
        // Only the second job is given a running status and an earlier end time, so the later
        // comparison can show that marking replaces the first and keeps the second.
        QVERIFY(store.updateJobStatus(second.id(), JobStatus::syncing, lastEnd));
        const SyncJob running = *store.getJob(second.id());

        // The clock is read on both sides of the marks, so noticed_at can be checked as a range
        // without knowing the exact second.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Marked out of order and one of them twice: the list must still come back as first,
        // second, in id order and without a double.
        QVERIFY(store.markRunInterrupted(second.id()));
        QVERIFY(store.markRunInterrupted(first.id()));
        QVERIFY(store.markRunInterrupted(second.id()));
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(store.interruptedRuns(), (QList<qint64>{first.id(), second.id()}));
        // A second store on the same folder has its own connection, so it sees the marks only if
        // they are in the file and not just in the first store's memory.
        QCOMPARE(JobStore(folder.resolver()).interruptedRuns(), (QList<qint64>{first.id(), second.id()}));
        QCOMPARE(store.getJob(second.id()), std::optional(running.copyWith({.status = JobStatus::error})));
        QCOMPARE(store.getJob(second.id())->lastSyncTime(), std::optional<QDateTime>(lastEnd));
        RawDatabase raw(folder.databaseFile());
        // Counts the rows themselves: two jobs marked by three calls leave two rows, each with a
        // time inside the range.
        QCOMPARE(raw.integer(QStringLiteral("SELECT count(*) FROM interrupted_runs WHERE noticed_at BETWEEN %1 AND %2;")
                                 .arg(before)
                                 .arg(after)),
                 2);

        store.clearInterruptedRun(second.id());
        QCOMPARE(store.interruptedRuns(), QList<qint64>{first.id()});
        // Clearing a mark that is already gone, or one for an unknown job, does nothing and
        // doesn't throw. The other job's mark stays.
        store.clearInterruptedRun(second.id());
        store.clearInterruptedRun(99);
        QCOMPARE(store.interruptedRuns(), QList<qint64>{first.id()});
        // Clearing removes the mark only; the error status remains on the job.
        QCOMPARE(store.getJob(second.id())->status(), JobStatus::error);
    }

    // The status and the mark go together: an unknown job gets neither, and
    // a mark the file refuses leaves the status as it was.
    void interruptedRunIsMarkedWhollyOrNotAtAll()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("a"));
        QVERIFY(store.updateJobStatus(job.id(), JobStatus::syncing));
        const QStringList before = RawDatabase(folder.databaseFile()).dump();
        // The id after the only job's belongs to no row. The call returns false, and equal dumps
        // show that no mark was left behind for it.
        QVERIFY(!store.markRunInterrupted(job.id() + 1));
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);

        // The trigger makes the insert of the mark fail. SQLite's ABORT undoes only the statement
        // that failed, so a status already written in the same transaction would stay unless the
        // store rolls that transaction back.
        RawDatabase(folder.databaseFile())
            .exec(QStringLiteral("CREATE TRIGGER refused BEFORE INSERT ON interrupted_runs "
                                 "BEGIN SELECT RAISE(ABORT, 'lleno'); END;"));
        // Dumped anew once the trigger exists, so that the comparison below is between two states
        // of the same altered file.
        const QStringList withTrigger = RawDatabase(folder.databaseFile()).dump();
        try {
            store.markRunInterrupted(job.id());
            QFAIL("the mark should have been refused");
        } catch (const SqliteError& error) {
            // The trigger's own text has to be in the message, which shows that this refusal was
            // the one caught and not some other failure.
            QVERIFY2(error.message().contains(QStringLiteral("lleno")), qPrintable(error.message()));
        }
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), withTrigger);
        QCOMPARE(store.getJob(job.id())->status(), JobStatus::syncing);
    }

    // A "once" schedule that has run is switched off, that flag alone, and
    // only while the row still holds that schedule.
    void spentScheduleSwitchesOffOnlyItsOwnSchedule_data()
    {
        // The job is always asked about "6 10 1 6 *", in cron order minute 6, hour 10, day 1,
        // month 6. Only the first row stores both that expression and the type "once"; the second
        // differs in the day, the last two in the type alone.
        QTest::addColumn<std::optional<ScheduleType>>("storedType");
        QTest::addColumn<QString>("storedExpression");
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("the same once schedule") << std::optional(ScheduleType::once) << QStringLiteral("6 10 1 6 *")
                                                << true;
        QTest::newRow("set again for another day") << std::optional(ScheduleType::once)
                                                   << QStringLiteral("6 10 2 6 *") << false;
        QTest::newRow("made daily meanwhile") << std::optional(ScheduleType::daily) << QStringLiteral("6 10 1 6 *")
                                              << false;
        QTest::newRow("typed by hand meanwhile") << std::optional<ScheduleType>() << QStringLiteral("6 10 1 6 *")
                                                 << false;
    }

    void spentScheduleSwitchesOffOnlyItsOwnSchedule()
    {
        QFETCH(std::optional<ScheduleType>, storedType);
        QFETCH(QString, storedExpression);
        QFETCH(bool, switchedOff);
        StoreFolder folder;
        JobStore store(folder.resolver());
        // The whole schedule is set through the plain data, along with a new name, so that the
        // stored row differs from the sample in more than the flag that is about to be switched.
        SyncJobData data = storedJob(store, QStringLiteral("a")).data();
        data.isScheduleActive = true;
        data.scheduleType = storedType;
        data.scheduleStartTime = QStringLiteral("10:06");
        data.cronExpression = storedExpression;
        data.name = QStringLiteral("renombrado");
        const SyncJob job(data);
        QVERIFY(store.updateJob(job));

        // The caller passes the expression that has run. A job set again in the meantime holds
        // another one, and its new schedule must not be lost.
        QCOMPARE(store.switchOffSpentSchedule(job.id(), QStringLiteral("6 10 1 6 *")), switchedOff);
        QCOMPARE(store.getAllJobs().value(0),
                 switchedOff ? job.copyWith({.isScheduleActive = false}) : job);
        // False in every row: either the flag went off a moment ago or the schedule still doesn't
        // match. True therefore means that this very call switched something off.
        QVERIFY(!store.switchOffSpentSchedule(job.id(), QStringLiteral("6 10 1 6 *")));
    }

    // The rows count on sampleJob("a") using C:\A\a and D:\B\a. What matters is the pair of
    // folders, in either order: exchanging them keeps both snapshot rows, while one new folder
    // empties the snapshot, even if the other folder only changed sides.
    void changedFoldersEmptyTheSnapshot_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("same folders, other setting") << "C:\\A\\a" << "D:\\B\\a" << 2;
        QTest::newRow("folders exchanged") << "D:\\B\\a" << "C:\\A\\a" << 2;
        QTest::newRow("new source") << "C:\\Otro" << "D:\\B\\a" << 0;
        QTest::newRow("new target") << "C:\\A\\a" << "E:\\Otro" << 0;
        QTest::newRow("target becomes the source") << "D:\\B\\a" << "E:\\Otro" << 0;
    }

    void changedFoldersEmptyTheSnapshot()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, rowsAfter);
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("a"));
        const SyncJob other = storedJob(store, QStringLiteral("b"));
        store.replaceSnapshotsForJob(job.id(), {snapshotRow(job.id(), QStringLiteral("x")), snapshotRow(job.id(), QStringLiteral("y"))});
        store.replaceSnapshotsForJob(other.id(), {snapshotRow(other.id(), QStringLiteral("x"))});
        // ignoreOneHourDiff changes in each case, so the row with the same folders is still a real
        // update, and one that must leave the snapshot alone.
        QVERIFY(store.updateJob(job.copyWith({.sourcePath = source, .targetPath = target, .ignoreOneHourDiff = true})));
        QCOMPARE(store.getSnapshotsForJob(job.id()).size(), rowsAfter);
        // The other job has a snapshot row for the same name "x"; it must survive, as the emptying
        // goes by job.
        QCOMPARE(store.getSnapshotsForJob(other.id()).size(), 1);
    }

    // updateJob never inserts. The ghost record is a valid one with a free id, so it is turned
    // away for the missing row and not for its contents.
    void updateOfAnUnknownIdChangesNothing()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("a"));
        const QStringList before = RawDatabase(folder.databaseFile()).dump();
        SyncJobData ghost = job.data();
        ghost.id = 99;
        ghost.name = QStringLiteral("ghost");
        QVERIFY(!store.updateJob(SyncJob(ghost)));
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
    }

    // Each row pairs a write with the fields its error must name, in the order in which they are
    // reported.
    void invalidRecordsWriteNothing_data()
    {
        QTest::addColumn<JobWrite>("write");
        QTest::addColumn<QStringList>("fields");

        // Both helpers capture the edit by value. The writes run after this data function has
        // returned, when a reference to its parameter would no longer be valid.
        auto insertWith = [](std::function<void(SyncJobsCompanion&)> edit) {
            return JobWrite([edit](JobStore& store) {
                SyncJobsCompanion c = sampleJob(QStringLiteral("nuevo"));
                edit(c);
                store.insertJob(c);
            });
        };
        auto updateWith = [](std::function<void(SyncJobData&)> edit) {
            return JobWrite([edit](JobStore& store) {
                // Starts from the row that the test has inserted beforehand, so the edit is the
                // only thing wrong with the record.
                SyncJobData d = store.getAllJobs().value(0).data();
                edit(d);
                store.updateJob(SyncJob(d));
            });
        };
        QTest::newRow("insert, empty name")
            << insertWith([](SyncJobsCompanion& c) { c.name = QString(); }) << QStringList{"name"};
        QTest::newRow("insert, 101 characters")
            << insertWith([](SyncJobsCompanion& c) { c.name = QString(101, QLatin1Char('n')); })
            << QStringList{"name"};
        // 51 characters outside the basic plane are 102 UTF-16 units.
        QTest::newRow("insert, 102 UTF-16 units")
            << insertWith([](SyncJobsCompanion& c) { c.name = QStringLiteral("💾").repeated(51); })
            << QStringList{"name"};
        // Both missing fields must be named by a single error: the check goes on after the first
        // problem.
        QTest::newRow("insert, required slots absent")
            << insertWith([](SyncJobsCompanion& c) {
                   c.sourcePath = OptionalField<QString>();
                   c.targetPath = OptionalField<QString>();
               })
            << QStringList{"sourcePath", "targetPath"};
        // A filled optional holding an invalid QDateTime is not the same as an empty one, which is
        // a legal "no time"; it has no instant to store and is refused.
        QTest::newRow("insert, invalid date-time")
            << insertWith([](SyncJobsCompanion& c) { c.lastSyncTime = std::optional<QDateTime>(QDateTime()); })
            << QStringList{"lastSyncTime"};
        QTest::newRow("update, empty name")
            << updateWith([](SyncJobData& d) { d.name.clear(); }) << QStringList{"name"};
        QTest::newRow("update, 101 characters")
            << updateWith([](SyncJobData& d) { d.name = QString(101, QLatin1Char('n')); }) << QStringList{"name"};
    }
    void invalidRecordsWriteNothing()
    {
        QFETCH(JobWrite, write);
        QFETCH(QStringList, fields);
        StoreFolder folder;
        JobStore store(folder.resolver());
        // One good job is stored first: the updates need a row to edit, and the dump then has a
        // row that could be seen to change.
        store.insertJob(sampleJob(QStringLiteral("existente")));
        const QStringList before = RawDatabase(folder.databaseFile()).dump();
        try {
            write(store);
            QFAIL("the record should have been refused");
        } catch (const InvalidDataError& error) {
            QStringList named;
            // Each problem starts with the field's name and a colon; the part before the colon is
            // what gets compared.
            for (const QString& problem : error.problems())
                named.append(problem.section(QLatin1Char(':'), 0, 0));
            QCOMPARE(named, fields);
        }
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
    }

    // The accepted side of the limits: one character, 100 characters, and 50 disks, which are 50 ×
    // 2 = 100 UTF-16 units. One step further, 101 or 102 units, is refused in the test above.
    void nameLimitsAreInclusive()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        store.insertJob(sampleJob(QStringLiteral("1")));
        store.insertJob(sampleJob(QString(100, QLatin1Char('n'))));
        store.insertJob(sampleJob(QStringLiteral("💾").repeated(50)));
        QCOMPARE(store.getAllJobs().size(), 3);
    }

    void deleteCascadesToTheSnapshot()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const qint64 doomed = store.insertJob(sampleJob(QStringLiteral("a")));
        const qint64 kept = store.insertJob(sampleJob(QStringLiteral("b")));
        store.replaceSnapshotsForJob(doomed, {snapshotRow(doomed, QStringLiteral("x.txt")),
                                              snapshotRow(doomed, QStringLiteral("y.txt"))});
        store.replaceSnapshotsForJob(kept, {snapshotRow(kept, QStringLiteral("x.txt"))});
        QVERIFY(store.markRunInterrupted(doomed));
        QVERIFY(store.markRunInterrupted(kept));

        // Deleting the job must also take its snapshot rows and its interruption mark, and leave
        // those of the other job.
        store.deleteJob(doomed);
        QVERIFY(store.getSnapshotsForJob(doomed).isEmpty());
        QCOMPARE(store.getSnapshotsForJob(kept).size(), 1);
        // Counted over the whole table, because getSnapshotsForJob asks for one job and would not
        // reveal rows left without an owner.
        QCOMPARE(RawDatabase(folder.databaseFile()).integer(QStringLiteral("SELECT count(*) FROM file_snapshots;")), 1);
        QCOMPARE(store.interruptedRuns(), QList<qint64>{kept});

        store.deleteJob(12345);  // unknown: nothing happens
        QCOMPARE(store.getAllJobs().size(), 1);
    }

    // A volume record speaks for its folder path only: kept through the
    // exchange of the two folders, no longer read once the job leaves the
    // path, dropped at the next record and with the job.
    void folderVolumesFollowTheJobsFolders()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("a"));
        // Counts stored rows, including those that getFolderVolumes no longer returns; the two
        // numbers can differ until the next record drops the stale ones.
        const auto count = [&] {
            return RawDatabase(folder.databaseFile()).integer(QStringLiteral("SELECT count(*) FROM folder_volumes;"));
        };
        const FolderVolume source{job.sourcePath(), QStringLiteral("aaaa-root"), QString(), QStringLiteral("/"),
                                  QStringLiteral("/"), QStringLiteral("home/a")};
        const FolderVolume target{job.targetPath(), QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP"),
                                  QStringLiteral("/media/BACKUP"), QStringLiteral("/"), QStringLiteral("a")};
        const FolderVolume notTheJobs{QStringLiteral("/otro"), QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP"),
                                      QStringLiteral("/media/BACKUP"), QStringLiteral("/"), QStringLiteral("otro")};
        // The third record is for a path that is neither of the job's folders. The call still
        // succeeds, but that record must not come back.
        QVERIFY(store.recordFolderVolumes(job.id(), {source, target, notTheJobs}));
        QCOMPARE(store.getFolderVolumes(job.id()), (QList<FolderVolume>{source, target}));

        // Recorded again: replaced, not doubled; a volume without a name is kept as such.
        const FolderVolume unnamed{job.targetPath(), QString(), QString(), QStringLiteral("/media/x"),
                                   QStringLiteral("/"), QString()};
        // Only the target is recorded this time. Records are replaced path by path, so the one for
        // the source stays beside the new one.
        QVERIFY(store.recordFolderVolumes(job.id(), {unnamed}));
        QCOMPARE(store.getFolderVolumes(job.id()), (QList<FolderVolume>{source, unnamed}));
        QCOMPARE(RawDatabase(folder.databaseFile()).integer(
                     QStringLiteral("SELECT count(*) FROM folder_volumes WHERE volume_uuid IS NULL AND volume_label IS NULL;")),
                 1);

        // After the exchange both paths still belong to the job, so both records stay, and in the
        // same order: the list doesn't follow which folder is the source.
        const SyncJob exchanged = job.copyWith({.sourcePath = job.targetPath(), .targetPath = job.sourcePath()});
        QVERIFY(store.updateJob(exchanged));
        QCOMPARE(store.getFolderVolumes(job.id()), (QList<FolderVolume>{source, unnamed}));

        // The target here is the old source path. Replacing it takes the job off that path, so
        // only the record for the path that is now the source is still read.
        QVERIFY(store.updateJob(exchanged.copyWith({.targetPath = QStringLiteral("E:\\Otro")})));
        QCOMPARE(store.getFolderVolumes(job.id()), (QList<FolderVolume>{unnamed}));
        // A call with no records still tidies up: the row for the abandoned path goes, which
        // brings the count to 1.
        QVERIFY(store.recordFolderVolumes(job.id(), {}));
        QCOMPARE(count(), 1);

        store.deleteJob(job.id());
        QCOMPARE(count(), 0);
        // With the job gone the record is refused with false, so no volume row is left without a
        // job.
        QVERIFY(!store.recordFolderVolumes(job.id(), {unnamed}));
        QCOMPARE(count(), 0);
    }

    void unreadableEnumerationFailsTheRead_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("status") << QStringLiteral("status") << QStringLiteral("paused");
        QTest::newRow("direction") << QStringLiteral("direction") << QStringLiteral("oneway");
        QTest::newRow("conflict_rule") << QStringLiteral("conflict_rule") << QString();
        QTest::newRow("schedule_type") << QStringLiteral("schedule_type") << QStringLiteral("yearly");
    }
    void unreadableEnumerationFailsTheRead()
    {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        StoreFolder folder;
        JobStore store(folder.resolver());
        store.insertJob(sampleJob(QStringLiteral("bien")));
        store.insertJob(sampleJob(QStringLiteral("mal")));
        // Written past the store, which takes enumeration values and so could not be handed a text
        // like "paused". Only the second job is damaged, yet the whole list must fail instead of
        // leaving that job out.
        RawDatabase(folder.databaseFile())
            .exec(QStringLiteral("UPDATE sync_jobs SET %1 = '%2' WHERE id = 2;").arg(column, stored));
        const QStringList before = RawDatabase(folder.databaseFile()).dump();

        try {
            store.getAllJobs();
            QFAIL("the read should fail");
        } catch (const SqliteError&) {
            // This handler has to come first: handlers are tried in order, and the one for
            // StoreError would also take any type derived from it.
            QFAIL("a bad name is not an SQLite failure");
        } catch (const StoreError& error) {
            // The message must name the column and quote the stored text, enough to find the bad
            // value in the file.
            QVERIFY2(error.message().contains(column) && error.message().contains(QLatin1Char('"') + stored + QLatin1Char('"')),
                     qPrintable(error.message()));
        }
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
        // The store stays usable.
        QCOMPARE(store.getSnapshotsForJob(1).size(), 0);
    }

    // What the desktop program reads to notice corvane-cli's changes: one
    // job as stored now, and a counter that moves only for other connections.
    void anotherConnectionsChangesShowInTheDataVersion()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const SyncJob job = storedJob(store, QStringLiteral("uno"));
        QCOMPARE(store.getJob(job.id()), std::optional<SyncJob>(job));
        QCOMPARE(store.getJob(job.id() + 1), std::nullopt);
        const qint64 first = store.dataVersion();
        // A write through this same store must not move the counter, or the program would take its
        // own edits for someone else's.
        store.updateJob(job.copyWith({.name = QStringLiteral("propio")}));
        QCOMPARE(store.dataVersion(), first);

        JobStore other(folder.resolver());
        // The second store has its own connection. It writes the whole row from the older copy, so
        // the name goes back to "uno" as well.
        other.updateJob(job.copyWith({.sourcePath = QStringLiteral("C:\\Otra")}));
        const qint64 second = store.dataVersion();
        // Only a difference is asked for: the number says that something changed, not how much or
        // in which direction.
        QVERIFY(second != first);
        QCOMPARE(store.getJob(job.id())->sourcePath(), QStringLiteral("C:\\Otra"));
        // Reading the job in between leaves the counter alone, so a poll doesn't set off the next
        // one.
        QCOMPARE(store.dataVersion(), second);
    }

    void anyNonZeroReadsAsTrue()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        store.insertJob(sampleJob(QStringLiteral("a")));
        // The CHECK keeps our own writes to 0 and 1; an older or foreign writer
        // may have left another number.
        RawDatabase raw(folder.databaseFile());
        raw.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON;"));
        // -3 must read as true, so the test is "not zero" and neither "equal to 1" nor "above 0".
        // The flag set to 0 shows that false still comes through.
        raw.exec(QStringLiteral("UPDATE sync_jobs SET copy_locked_files = -3, propagate_deletions = 0;"));
        const SyncJob job = store.getAllJobs().value(0);
        QVERIFY(job.copyLockedFiles());
        QVERIFY(!job.propagateDeletions());
    }
};

// Starts the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(JobOperationsTest)
#include "tst_job_operations.moc"
