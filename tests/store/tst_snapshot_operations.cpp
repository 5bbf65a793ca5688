/*
 * Checks how a JobStore writes the snapshot rows of a job, either replacing them all or changing
 * named paths, and that a refused write leaves the file as it was. init() gives each test a fresh
 * folder and two jobs whose snapshots both hold the path A, so a write that strays into the other
 * job shows; cleanup() takes both objects down again. Successful writes are read back through the
 * store, often as maps made by contents(), while refused ones are judged by dumps of the file
 * taken before and after.
 */
#include "platform/DateTimeClock.h"
#include "store/JobStore.h"
#include "store/StoreErrors.h"
#include "store/StoreFixture.h"

#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

using SnapshotWrite = std::function<void(JobStore&, qint64 jobId)>;
// Makes the function type known to Qt's metatype system, through which test data columns are
// stored and fetched.
Q_DECLARE_METATYPE(SnapshotWrite)

namespace {

// path -> "size@seconds", the part of a snapshot a run cares about; a path
// stored twice shows twice.
QMultiMap<QString, QString> contents(const QList<FileSnapshot>& rows)
{
    // A QMap would keep only the last row of a path and so hide a duplicate. Ids and row order are
    // left out, so the comparison does not depend on whether a row was updated in place or written
    // anew.
    QMultiMap<QString, QString> map;
    for (const FileSnapshot& row : rows)
        map.insert(row.relativePath, QStringLiteral("%1@%2").arg(row.fileSize).arg(row.lastModified.toSecsSinceEpoch()));
    return map;
}

// Has to give the same text as contents(), as the two are compared directly. Milliseconds are lost
// in both.
QString entry(qint64 size, const QDateTime& modified)
{
    return QStringLiteral("%1@%2").arg(size).arg(modified.toSecsSinceEpoch());
}

}  // namespace

// init() and cleanup() run around each test and, for a test with data, around each of its rows, so
// no row sees what another one wrote.
class SnapshotOperationsTest : public QObject {
    Q_OBJECT

private:
    StoreFolder* m_folder = nullptr;
    JobStore* m_store = nullptr;
    // Ids of the two jobs in the current file. They are set by init(), so they mean nothing while
    // a _data slot runs.
    qint64 m_job = 0;
    qint64 m_otherJob = 0;

    // The job's snapshot holds A, D and E; the other job's holds A.
    void seed()
    {
        // Sizes 1, 2, 3 and 9 tell the rows apart, above all the two rows for A. Both calls need
        // their job to exist already, since the foreign key refuses rows for an unknown one.
        m_store->replaceSnapshotsForJob(m_job, {snapshotRow(m_job, QStringLiteral("A"), 1),
                                                snapshotRow(m_job, QStringLiteral("D"), 2),
                                                snapshotRow(m_job, QStringLiteral("E"), 3)});
        m_store->replaceSnapshotsForJob(m_otherJob, {snapshotRow(m_otherJob, QStringLiteral("A"), 9)});
    }

private Q_SLOTS:
    void init()
    {
        // The store takes its folder from the StoreFolder, so that has to be made first.
        m_folder = new StoreFolder;
        m_store = new JobStore(m_folder->resolver());
        m_job = m_store->insertJob(sampleJob(QStringLiteral("uno")));
        m_otherJob = m_store->insertJob(sampleJob(QStringLiteral("dos")));
        seed();
    }

    void cleanup()
    {
        // The store goes first, so that its connection is closed before the folder that holds the
        // file is removed.
        delete m_store;
        delete m_folder;
    }

    void replaceWritesExactlyTheGivenRows()
    {
        // The values sit at the edges: an empty file, a size of 5 * 2^32 = 21474836480 bytes that
        // does not fit in 32 bits, a path outside ASCII, and times with milliseconds.
        const QList<FileSnapshotsCompanion> rows{
            snapshotRow(m_job, QStringLiteral("docs\\b.txt"), 5, localTime(9, 30, 15, 999)),
            snapshotRow(m_job, QStringLiteral("a.txt"), 0, localTime(9, 30, 16)),
            snapshotRow(m_job, QStringLiteral("ñ\\🎵.mp3"), qint64(5) << 32, localTime(9, 30, 17, 1)),
        };
        m_store->replaceSnapshotsForJob(m_job, rows);

        const QList<FileSnapshot> back = m_store->getSnapshotsForJob(m_job);
        // Three rows, not six: the seeded A, D and E are gone.
        QCOMPARE(back.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back[i].jobId, m_job);
            QCOMPARE(back[i].relativePath, rows[i].relativePath.value());  // list order kept
            QCOMPARE(back[i].fileSize, rows[i].fileSize.value());
            QCOMPARE(back[i].fileHash, std::nullopt);
            QVERIFY(isLocalClock(back[i].lastModified));
            QVERIFY(i == 0 || back[i].id > back[i - 1].id);
        }
        // Times are cut to whole seconds, not rounded: 9:30:15.999 comes back as 9:30:15, and
        // 9:30:17.001 as 9:30:17.
        QCOMPARE(back[0].lastModified, localTime(9, 30, 15));
        QCOMPARE(back[2].lastModified, localTime(9, 30, 17));
        QCOMPARE(m_store->getSnapshotsForJob(m_otherJob).size(), 1);
    }

    void aCompactTableReplacesTheJobsRows()
    {
        // The form a run writes: whole seconds in microseconds, UTF-8 paths,
        // a later row of a path in place of the earlier one.
        SnapshotTable table;
        const qint64 seconds = localTime(9, 30, 15).toSecsSinceEpoch();
        table.append(QByteArrayView("docs\\b.txt"), 5, seconds * 1000000);
        table.append(QStringLiteral("ñ\\🎵.mp3").toUtf8(), qint64(5) << 32, (seconds + 2) * 1000000);
        // The same path as the first row, with size 6 and one second later. Two entries are
        // expected below, and this one has to win with 9:30:16.
        table.append(QByteArrayView("docs\\b.txt"), 6, (seconds + 1) * 1000000);
        m_store->replaceSnapshotTableForJob(m_job, table);

        const QMultiMap<QString, QString> written{{QStringLiteral("docs\\b.txt"), entry(6, localTime(9, 30, 16))},
                                                  {QStringLiteral("ñ\\🎵.mp3"), entry(qint64(5) << 32, localTime(9, 30, 17))}};
        QCOMPARE(contents(m_store->getSnapshotsForJob(m_job)), written);
        QCOMPARE(m_store->getSnapshotsForJob(m_otherJob).size(), 1);
        // Stored as text: the writers that find rows by their path find these.
        m_store->upsertSnapshotsForJob(m_job, {}, {QStringLiteral("ñ\\🎵.mp3")});
        QCOMPARE(contents(m_store->getSnapshotsForJob(m_job)),
                 (QMultiMap<QString, QString>{{QStringLiteral("docs\\b.txt"), entry(6, localTime(9, 30, 16))}}));
    }

    void replaceWithNothingEmptiesOnlyThatJob()
    {
        m_store->replaceSnapshotsForJob(m_job, {});
        QVERIFY(m_store->getSnapshotsForJob(m_job).isEmpty());
        QCOMPARE(contents(m_store->getSnapshotsForJob(m_otherJob)), (QMultiMap<QString, QString>{{"A", entry(9, localTime(8, 0, 0))}}));
    }

    void upsertChangesOnlyTheNamedPaths()
    {
        // One call covers the three cases: A exists and goes from size 1 to 100, B is new, and D
        // is removed. E is not named and keeps its seeded values, as does the other job's A.
        m_store->upsertSnapshotsForJob(m_job,
                                       {snapshotRow(m_job, QStringLiteral("A"), 100, localTime(12, 0, 0)),
                                        snapshotRow(m_job, QStringLiteral("B"), 200, localTime(12, 0, 1))},
                                       {QStringLiteral("D")});
        QCOMPARE(contents(m_store->getSnapshotsForJob(m_job)),
                 (QMultiMap<QString, QString>{{"A", entry(100, localTime(12, 0, 0))},
                                         {"B", entry(200, localTime(12, 0, 1))},
                                         {"E", entry(3, localTime(8, 0, 0))}}));
        QCOMPARE(contents(m_store->getSnapshotsForJob(m_otherJob)), (QMultiMap<QString, QString>{{"A", entry(9, localTime(8, 0, 0))}}));
    }

    void upsertWithNothingChangesNothing()
    {
        // The second call below names a path that is not stored, which has to pass without an
        // error and without a change.
        const QStringList before = RawDatabase(m_folder->databaseFile()).dump();
        m_store->upsertSnapshotsForJob(m_job, {}, {});
        m_store->upsertSnapshotsForJob(m_job, {}, {QStringLiteral("not there")});
        QCOMPARE(RawDatabase(m_folder->databaseFile()).dump(), before);
    }

    void failedWritesChangeNothing_data()
    {
        // Qt Test calls this slot before init(), when the store for the row does not exist yet.
        // Each row therefore holds a function that receives the store and the job id once the test
        // runs.
        QTest::addColumn<SnapshotWrite>("write");
        QTest::addColumn<QString>("expectedError");

        // Leaves lastModified unset, which the writers refuse. The messages count rows from 1, so
        // a bad row in second place is reported as row 2.
        auto withoutModified = [](qint64 job) {
            FileSnapshotsCompanion row;
            row.jobId = job;
            row.relativePath = QStringLiteral("sin fecha");
            row.fileSize = 1;
            return row;
        };
        // The lambda captures by value because it runs after this slot has returned, when a
        // reference to withoutModified would no longer be valid.
        QTest::newRow("replace, second row lacks lastModified")
            << SnapshotWrite([=](JobStore& s, qint64 job) {
                   s.replaceSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("ok")), withoutModified(job)});
               })
            << QStringLiteral("row 2: lastModified");
        QTest::newRow("replace, row with an invalid date-time")
            << SnapshotWrite([](JobStore& s, qint64 job) {
                   s.replaceSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("ok"), 1, QDateTime())});
               })
            << QStringLiteral("row 1: lastModified");
        // The job id is valid for the delete but the rows name a job that
        // does not exist: the foreign key refuses them after the delete ran.
        QTest::newRow("replace, rows for a missing job")
            << SnapshotWrite([](JobStore& s, qint64 job) {
                   s.replaceSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("ok")), snapshotRow(777, QStringLiteral("x"))});
               })
            << QStringLiteral("FOREIGN KEY");
        QTest::newRow("replace, a duplicate id")
            << SnapshotWrite([](JobStore& s, qint64 job) {
                   // The borrowed id has to belong to the other job. Replacing deletes this job's
                   // own rows first, so one of their ids would be free again and would not clash.
                   // init() inserts the two jobs one after the other into a new file, which makes
                   // job + 1 the second one.
                   FileSnapshotsCompanion row = snapshotRow(job, QStringLiteral("x"));
                   row.id = s.getSnapshotsForJob(job + 1).value(0).id;  // the other job's row
                   s.replaceSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("ok")), row});
               })
            << QStringLiteral("UNIQUE");
        // A valid change to A and the removal of D come with the bad row, so a write that was only
        // partly undone would show in the dump.
        QTest::newRow("upsert, second row lacks lastModified")
            << SnapshotWrite([=](JobStore& s, qint64 job) {
                   s.upsertSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("A"), 50), withoutModified(job)},
                                           {QStringLiteral("D")});
               })
            << QStringLiteral("row 2: lastModified");
        QTest::newRow("upsert, rows for a missing job")
            << SnapshotWrite([](JobStore& s, qint64 job) {
                   s.upsertSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("A"), 50), snapshotRow(777, QStringLiteral("x"))},
                                           {QStringLiteral("D")});
               })
            << QStringLiteral("FOREIGN KEY");
    }
    void failedWritesChangeNothing()
    {
        QFETCH(SnapshotWrite, write);
        QFETCH(QString, expectedError);
        // The dump reads through its own connection and so sees only what has been committed.
        const QStringList before = RawDatabase(m_folder->databaseFile()).dump();
        try {
            write(*m_store, m_job);
            QFAIL("the write should fail");
        } catch (const StoreError& error) {
            QVERIFY2(error.message().contains(expectedError), qPrintable(error.message()));
        }
        QCOMPARE(RawDatabase(m_folder->databaseFile()).dump(), before);
        // Nothing is left half-open: the next write goes through.
        m_store->replaceSnapshotsForJob(m_job, {snapshotRow(m_job, QStringLiteral("Z"))});
        QCOMPARE(m_store->getSnapshotsForJob(m_job).size(), 1);
    }

    // More paths than one statement may bind: the pieces still make one change.
    void upsertTakesMorePathsThanOneStatementBinds()
    {
        // With D in front, limit + 5 made-up names and E at the end, the list has limit + 7 paths,
        // which cannot fit in one statement. D and E are the only ones that exist, so both the
        // first and the last piece have a row to remove.
        const int limit = sqliteVariableLimit();
        QList<FileSnapshotsCompanion> rows;
        QStringList dropped{QStringLiteral("D")};
        for (int i = 0; i < limit + 5; ++i)
            dropped.append(QStringLiteral("gone%1").arg(i));
        dropped.append(QStringLiteral("E"));  // in the last piece
        rows.append(snapshotRow(m_job, QStringLiteral("nuevo")));
        m_store->upsertSnapshotsForJob(m_job, rows, dropped);
        const QList<FileSnapshot> stored = m_store->getSnapshotsForJob(m_job);
        QCOMPARE(stored.size(), 2);  // A and the new row
        // The count alone would also be right if E had stayed and A had gone.
        QVERIFY(std::none_of(stored.cbegin(), stored.cend(),
                             [](const FileSnapshot& row) { return row.relativePath != QLatin1String("A") && row.relativePath != QLatin1String("nuevo"); }));

        // A failure in a later piece takes the earlier pieces with it.
        const QStringList before = RawDatabase(m_folder->databaseFile()).dump();
        // No job has the id 777, so the foreign key refuses this row and the whole call has to be
        // undone.
        rows.append(snapshotRow(777, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(SqliteError, m_store->upsertSnapshotsForJob(m_job, rows, dropped));
        QCOMPARE(RawDatabase(m_folder->databaseFile()).dump(), before);
    }

    // A run's end writes the snapshot of the folders it analysed. A folder
    // change during the run has emptied the snapshot: the old pair's rows
    // must not come back. Exchanging the two folders keeps the files in sync.
    void aRunsSnapshotLandsOnlyOnTheFoldersItAnalysed_data()
    {
        QTest::addColumn<QString>("change");  // what happened to the job during the run
        QTest::addColumn<bool>("partial");
        QTest::addColumn<SnapshotWriteOutcome>("outcome");
        // Two ways of writing times five events give ten rows. The outcomes are the same for both
        // ways, so a check present in only one of the writers fails the other half.
        for (const bool partial : {false, true}) {
            const char* kind = partial ? "partial" : "full";
            QTest::addRow("%s, unchanged", kind) << "none" << partial << SnapshotWriteOutcome::written;
            QTest::addRow("%s, folders exchanged", kind) << "exchange" << partial << SnapshotWriteOutcome::written;
            QTest::addRow("%s, other source", kind) << "source" << partial << SnapshotWriteOutcome::foldersChanged;
            QTest::addRow("%s, other target", kind) << "target" << partial << SnapshotWriteOutcome::foldersChanged;
            QTest::addRow("%s, job removed", kind) << "remove" << partial << SnapshotWriteOutcome::jobGone;
        }
    }

    void aRunsSnapshotLandsOnlyOnTheFoldersItAnalysed()
    {
        QFETCH(QString, change);
        QFETCH(bool, partial);
        QFETCH(SnapshotWriteOutcome, outcome);
        const bool written = outcome == SnapshotWriteOutcome::written;
        // The folders are noted before the job is changed, as for a run that started earlier.
        // Reading them afterwards would make them match each time, and no write would be refused.
        const SyncJob job = m_store->getJob(m_job).value();
        const JobFolders analysed = JobFolders::of(job);
        // The value "none" matches no branch and leaves the job alone. For the exchange both paths
        // come from the job as read above, so neither overwrites the other.
        if (change == QLatin1String("exchange"))
            m_store->updateJob(job.copyWith({.sourcePath = job.targetPath(), .targetPath = job.sourcePath()}));
        else if (change == QLatin1String("source"))
            m_store->updateJob(job.copyWith({.sourcePath = QStringLiteral("C:\\A2")}));
        else if (change == QLatin1String("target"))
            m_store->updateJob(job.copyWith({.targetPath = QStringLiteral("D:\\B2")}));
        else if (change == QLatin1String("remove"))
            m_store->deleteJob(m_job);
        // Taken after the change, so that whatever updateJob() or deleteJob() did to the rows is
        // already in it, and a difference later on can only come from the write.
        const QStringList before = RawDatabase(m_folder->databaseFile()).dump();

        SnapshotWriteOutcome applied = SnapshotWriteOutcome::written;
        // Passing the analysed folders makes the writer compare them with the job's present ones
        // and answer with an outcome. A removed job is then reported as jobGone, whereas the test
        // below, which passes no folders, gets a foreign key error.
        if (partial) {
            applied = m_store->upsertSnapshotsForJob(m_job, {snapshotRow(m_job, QStringLiteral("viejo.txt"))},
                                                     {QStringLiteral("D")}, analysed);
        } else {
            SnapshotTable rows;
            rows.append(QByteArrayView("viejo.txt"), 10, localTime(8, 0, 0).toSecsSinceEpoch() * 1000000);
            applied = m_store->replaceSnapshotTableForJob(m_job, rows, analysed);
        }
        QCOMPARE(applied, outcome);
        // A written snapshot has to hold the run's file; a refused one must leave the dump equal.
        if (written) {
            QVERIFY(contents(m_store->getSnapshotsForJob(m_job)).contains(QStringLiteral("viejo.txt")));
        } else {
            QCOMPARE(RawDatabase(m_folder->databaseFile()).dump(), before);
            QVERIFY(!contents(m_store->getSnapshotsForJob(m_job)).contains(QStringLiteral("viejo.txt")));
        }
        QCOMPARE(m_store->getSnapshotsForJob(m_otherJob).size(), 1);
    }

    void writingForADeletedJobFails()
    {
        m_store->deleteJob(m_job);
        const QStringList before = RawDatabase(m_folder->databaseFile()).dump();
        try {
            m_store->replaceSnapshotsForJob(m_job, {snapshotRow(m_job, QStringLiteral("A"))});
            QFAIL("the foreign key should refuse the row");
        } catch (const SqliteError& error) {
            // This is an extended code, 19 + 3 * 256 = 787, which tells a foreign key failure from
            // other constraint failures. The comparison therefore uses the full code, without a
            // mask.
            QCOMPARE(error.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
        QCOMPARE(RawDatabase(m_folder->databaseFile()).dump(), before);
    }
};

// Needs no display, as it runs under a QCoreApplication. The moc file included after it holds the
// generated code for the Q_OBJECT class above.
QTEST_GUILESS_MAIN(SnapshotOperationsTest)
#include "tst_snapshot_operations.moc"
