/*
 * Runs the store's asynchronous front, AppDatabase, against real SQLite files in temporary folders
 * and checks what it returns, throws and leaves on disk. Operations are passed around as functions
 * returning a task; small coroutines await them and turn an exception into text, which the tests
 * compare. Files are prepared or damaged through JobStore, QFile or a raw connection before the
 * store under test opens them. The read-only folder test uses JobStore directly, in a child
 * process when the tests run as root, and gets its outcome back through a pipe.
 */
#include "store/AppDatabase.h"
#include "store/DatabaseProvider.h"
#include "store/JobStore.h"
#include "store/StoreErrors.h"
#include "store/StoreFixture.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Operation = std::function<QCoro::Task<>(AppDatabase*)>;
using Setup = std::function<void(const StoreFolder&)>;

// Fits an operation with a result to the plain Task<> that Operation requires. The task is taken
// by value, so this coroutine's frame owns it until it finishes; an exception it throws passes on
// through the co_await to the caller.
template <typename T>
QCoro::Task<> ignoringResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// What an awaited operation threw, told apart by type: waitFor itself would
// hang on an exception, so the catching happens inside a coroutine.
QCoro::Task<QString> thrownBy(AppDatabase* db, Operation operation)
{
    try {
        co_await operation(db);
        co_return QStringLiteral("nothing");
    } catch (const InvalidDataError& error) {
        co_return QStringLiteral("InvalidDataError: ") + error.problems().join(QStringLiteral("; "));
    } catch (const SqliteError& error) {
        // The code is left unmasked here, so the extended value is compared: a foreign key failure
        // reads 787 (19 + 3 * 256), not the general constraint code 19.
        co_return QStringLiteral("SqliteError %1").arg(error.code());
    } catch (const StoreError&) {
        // Handlers are tried in order, so this one sees just the store errors that neither handler
        // above has taken. The "unreadable row" case expects to end here.
        co_return QStringLiteral("StoreError");
    } catch (...) {
        co_return QStringLiteral("something else");
    }
}

// Gives the thread on which the coroutine continues after the await, which need not be the one
// that ran the query.
QCoro::Task<QThread*> threadAfterAwait(AppDatabase* db)
{
    co_await db->getAllJobs();
    co_return QThread::currentThread();
}

// Fields not set here keep the defaults of SyncJobData. The result serves both as the input of an
// update and as the expected value of a comparison.
SyncJob jobWithId(qint64 id, const QString& name)
{
    SyncJobData d;
    d.id = id;
    d.name = name;
    d.sourcePath = QStringLiteral("C:\\A");
    d.targetPath = QStringLiteral("D:\\B");
    return SyncJob(d);
}

// A file that is missing or cannot be opened gives a marker instead of empty bytes. Two reads of a
// missing file therefore compare equal, while an empty file created in between would show up as a
// difference.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A store with a few jobs and a snapshot large enough to span several pages,
// closed (its log folded back into the file).
void writeStoreWithJobs(const StoreFolder& folder)
{
    JobStore store(folder.resolver());
    for (const char* name : {"uno", "dos", "tres"})
        store.insertJob(sampleJob(QLatin1String(name)));
    QList<FileSnapshotsCompanion> rows;
    // The rows belong to job 1, the id "uno" gets as the first insert into a new file. Their
    // number matters to the damage tests: cutting the file to 4096 bytes must really remove data.
    for (int i = 0; i < 2000; ++i)
        rows.append(snapshotRow(1, QStringLiteral("carpeta/archivo-%1.txt").arg(i)));
    store.replaceSnapshotsForJob(1, rows);
    store.close();
}

// Differs from thrownBy in keeping SQLite's message and only the low eight bits of the code, which
// hold the primary result. An extended 1544 (8 + 6 * 256) is thus reported as 8, SQLITE_READONLY,
// and callers need not list the variants.
QCoro::Task<QString> failureOf(AppDatabase* db, Operation operation)
{
    try {
        co_await operation(db);
        co_return QStringLiteral("nothing");
    } catch (const SqliteError& error) {
        co_return QStringLiteral("%1 %2").arg(error.code() & 0xff).arg(error.message());
    } catch (...) {
        co_return QStringLiteral("something else");
    }
}

// Runs `work` as the unprivileged user 'nobody' in a child process (root
// would pass any permission check); nullopt when that is not possible here.
std::optional<QByteArray> asNobody(const QString& tree, const std::function<QByteArray()>& work)
{
    // Permission bits already apply to an ordinary user, so the work runs in this process, without
    // a fork.
    if (::geteuid() != 0)
        return work();
    // The child has to own the file to write it by its owner bits; what then stops it is the
    // folder's mode. A database that does not exist is passed over.
    for (const QString& path : {tree, tree + QStringLiteral("/corvane.sqlite")}) {
        if (QFile::exists(path) && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            return std::nullopt;
    }
    // The child works on a copy of this process's memory, so its result can only come back through
    // a channel such as this pipe.
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result = "SKIP";
        // The order counts: groups go first, then the group id, then the user id, because a
        // process that has given up root may no longer change its groups. Setting the real,
        // effective and saved ids together leaves no way back to root.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0
            && ::setresuid(65534, 65534, 65534) == 0)
            result = "OK\n" + work();
        // The child leaves through _exit instead of returning, so it never runs the rest of the
        // test or its destructors. Its copy of the StoreFolder could otherwise remove the folder
        // the parent still has to check.
        [[maybe_unused]] const ssize_t written = ::write(channel[1], result.constData(), size_t(result.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray output;
    char buffer[4096];
    // The loop ends when read returns 0, which happens once no write end is open; that is why the
    // parent closed its own first. Reading comes before waitpid because a child blocked on a full
    // pipe would never exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that could not change user sends "SKIP", and one that ended early sends nothing;
    // both give nullopt.
    if (!output.startsWith("OK\n"))
        return std::nullopt;
    return output.mid(3);
}

}  // namespace

// QTest stores table cells by meta-type, so addColumn and QFETCH need these function types
// registered. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Setup)

class AppDatabaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorsArriveAsTheirOwnTypes_data()
    {
        QTest::addColumn<Setup>("setup");  // prepares the file before the store opens it
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("thrown");

        const Setup newFile = [](const StoreFolder&) {};
        QTest::newRow("invalid record") << newFile << Operation([](AppDatabase* db) {
            return ignoringResult(db->insertJob(sampleJob(QString())));
        }) << QStringLiteral("InvalidDataError: name: must be 1 to 100 characters long, is 0");
        // A new store has no job 5, so the foreign key refuses the row. This operation already
        // returns Task<> and needs no ignoringResult.
        QTest::newRow("rows for a missing job") << newFile << Operation([](AppDatabase* db) {
            return db->replaceSnapshotsForJob(5, {snapshotRow(5, QStringLiteral("a"))});
        }) << QStringLiteral("SqliteError %1").arg(SQLITE_CONSTRAINT_FOREIGNKEY);
        // The text repeats to 2200 bytes, well past SQLite's 100-byte header, so the file is
        // rejected for its content and not taken for an empty one.
        QTest::newRow("not a database") << Setup([](const StoreFolder& folder) {
            QFile file(folder.databaseFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("plain text, not SQLite").repeated(100));
        }) << Operation([](AppDatabase* db) { return ignoringResult(db->getAllJobs()); })
                                        << QStringLiteral("SqliteError %1").arg(SQLITE_NOTADB);
        // The temporary JobStore is gone by the end of its statement, before the raw connection
        // plants a status. SQLite reads that row without complaint; the failure comes from turning
        // it into a job.
        QTest::newRow("unreadable row") << Setup([](const StoreFolder& folder) {
            JobStore(folder.resolver()).insertJob(sampleJob(QStringLiteral("x")));
            RawDatabase(folder.databaseFile()).exec(QStringLiteral("UPDATE sync_jobs SET status = 'paused';"));
        }) << Operation([](AppDatabase* db) { return ignoringResult(db->getAllJobs()); })
                                        << QStringLiteral("StoreError");
        QTest::newRow("success") << newFile << Operation([](AppDatabase* db) {
            return ignoringResult(db->getSnapshotsForJob(1));
        }) << QStringLiteral("nothing");
    }
    void errorsArriveAsTheirOwnTypes()
    {
        QFETCH(Setup, setup);
        QFETCH(Operation, operation);
        QFETCH(QString, thrown);
        StoreFolder folder;
        setup(folder);
        AppDatabase db(folder.resolver());
        QCOMPARE(QCoro::waitFor(thrownBy(&db, operation)), thrown);
    }

    // The jobs a new store starts with arrive with its tables, once: a store
    // whose jobs were all removed stays empty, and an existing file (even one
    // with no jobs) never gets them. A file of no bytes holds nothing and is
    // taken as new.
    void jobsForANewStoreComeOnceWithTheFile()
    {
        const QList<SyncJobsCompanion> samples{sampleJob(QStringLiteral("uno")), sampleJob(QStringLiteral("dos"))};
        const auto names = [](const QList<SyncJob>& jobs) {
            QStringList found;
            for (const SyncJob& job : jobs)
                found.append(job.name());
            return found;
        };
        StoreFolder folder;
        {
            AppDatabase db(folder.resolver());
            db.setJobsForNewStore(samples);
            QCOMPARE(names(QCoro::waitFor(db.getAllJobs())), QStringList({"uno", "dos"}));
            QCoro::waitFor(db.deleteJob(1));
            QCoro::waitFor(db.deleteJob(2));
        }
        {
            AppDatabase db(folder.resolver());
            db.setJobsForNewStore(samples);
            QCOMPARE(QCoro::waitFor(db.getAllJobs()), QList<SyncJob>());
            // Ids are not reused after the samples either.
            QCOMPARE(QCoro::waitFor(db.insertJob(sampleJob(QStringLiteral("propio")))), 3);
        }

        StoreFolder existing;
        // Leaves a file that has the tables but no jobs; the temporary store is destroyed at the
        // end of the statement.
        JobStore(existing.resolver()).getAllJobs();
        AppDatabase onExisting(existing.resolver());
        onExisting.setJobsForNewStore(samples);
        QCOMPARE(QCoro::waitFor(onExisting.getAllJobs()), QList<SyncJob>());

        StoreFolder emptyFile;
        QFile(emptyFile.databaseFile()).open(QIODevice::WriteOnly);
        AppDatabase onEmptyFile(emptyFile.resolver());
        onEmptyFile.setJobsForNewStore(samples);
        QCOMPARE(names(QCoro::waitFor(onEmptyFile.getAllJobs())), QStringList({"uno", "dos"}));
    }

    // A damaged file: every operation fails with SQLite's reason and the
    // file's path, nothing writes into it (not even the closing), so the
    // person keeps it exactly as it was for a repair.
    void aDamagedStoreIsNeverWritten_data()
    {
        QTest::addColumn<std::function<void(QFile&)>>("damage");
        // With 4096-byte pages, SQLite's default, this keeps the header and the schema page and
        // drops the pages they refer to.
        QTest::newRow("truncated to one page") << std::function<void(QFile&)>([](QFile& file) { file.resize(4096); });
        QTest::newRow("truncated inside the header")
            << std::function<void(QFile&)>([](QFile& file) { file.resize(50); });
        // Writing starts at offset 4096, the second page, so the header stays valid and the damage
        // shows only when that page is read.
        QTest::newRow("jobs page overwritten") << std::function<void(QFile&)>([](QFile& file) {
            file.seek(4096);
            file.write(QByteArray(4096, '\xAB'));
        });
    }
    void aDamagedStoreIsNeverWritten()
    {
        QFETCH(std::function<void(QFile&)>, damage);
        StoreFolder folder;
        writeStoreWithJobs(folder);
        {
            QFile file(folder.databaseFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            damage(file);
        }
        const QByteArray damaged = fileBytes(folder.databaseFile());
        {
            AppDatabase db(folder.resolver());
            // Samples are offered on purpose: a damaged file must not be mistaken for a new one
            // and filled with them.
            db.setJobsForNewStore({sampleJob(QStringLiteral("muestra"))});
            const QList<Operation> operations{
                [](AppDatabase* db) { return ignoringResult(db->getAllJobs()); },
                [](AppDatabase* db) { return ignoringResult(db->insertJob(sampleJob(QStringLiteral("nuevo")))); },
                [](AppDatabase* db) { return ignoringResult(db->updateJob(jobWithId(1, QStringLiteral("otro")))); },
                [](AppDatabase* db) { return db->deleteJob(2); },
                [](AppDatabase* db) { return db->replaceSnapshotsForJob(1, {}); },
                [](AppDatabase* db) { return ignoringResult(db->markRunInterrupted(1)); },
                [](AppDatabase* db) { return ignoringResult(db->interruptedRuns()); },
                [](AppDatabase* db) { return db->clearInterruptedRun(1); },
            };
            // The operations share one AppDatabase, so each must also fail properly after the
            // earlier ones have failed.
            for (const Operation& operation : operations) {
                const QString failure = QCoro::waitFor(failureOf(&db, operation));
                QVERIFY2(failure.startsWith(QString::number(SQLITE_CORRUPT) + QLatin1Char(' '))
                             || failure.startsWith(QString::number(SQLITE_NOTADB) + QLatin1Char(' ')),
                         qPrintable(failure));
                QVERIFY2(failure.contains(folder.databaseFile()), qPrintable(failure));
            }
        }
        // Read after the scope above has destroyed the AppDatabase, so a write made while closing
        // would be caught too.
        QVERIFY(fileBytes(folder.databaseFile()) == damaged);
    }

    // A store folder the user cannot write: the store cannot be used (its log
    // needs the folder), which is said with SQLite's reason and the file;
    // the file keeps every byte, and no file appears where there was none.
    void aReadOnlyFolderIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::newRow("existing store") << true;
        QTest::newRow("no store yet") << false;
    }
    void aReadOnlyFolderIsReportedAndLeftAlone()
    {
        QFETCH(bool, withStore);
        StoreFolder folder;
        if (withStore)
            writeStoreWithJobs(folder);
        const QByteArray before = fileBytes(folder.databaseFile());
        // Mode 0555 allows listing and entering the folder but not creating files in it. It is set
        // after the store is written, which needs to create them.
        QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);
        const std::optional<QByteArray> outcome = asNobody(folder.path(), [&folder] {
            QStringList failures;
            JobStore store(folder.resolver());
            for (const std::function<void()>& operation : std::initializer_list<std::function<void()>>{
                     [&store] { store.getAllJobs(); },
                     [&store] { store.insertJob(sampleJob(QStringLiteral("nuevo"))); }}) {
                try {
                    operation();
                    // An operation that unexpectedly succeeds is recorded as well; its text
                    // converts to code 0 below and fails the check there.
                    failures.append(QStringLiteral("nothing"));
                } catch (const SqliteError& error) {
                    failures.append(QStringLiteral("%1 %2").arg(error.code() & 0xff).arg(error.message()));
                }
            }
            return failures.join(QLatin1Char('\n')).toUtf8();
        });
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        // The folder's mode is restored before this point, since a skip or a failed check leaves
        // the function and the folder must be removable by then.
        if (!outcome)
            QSKIP("cannot act as an unprivileged user here");
        const QStringList failures = QString::fromUtf8(*outcome).split(QLatin1Char('\n'));
        QCOMPARE(failures.size(), 2);
        for (const QString& failure : failures) {
            const int code = failure.section(QLatin1Char(' '), 0, 0).toInt();
            QVERIFY2(code == SQLITE_READONLY || code == SQLITE_CANTOPEN, qPrintable(failure));
            QVERIFY2(failure.contains(folder.databaseFile()), qPrintable(failure));
        }
        QVERIFY(fileBytes(folder.databaseFile()) == before);
        QCOMPARE(folder.databaseExists(), withStore);
    }

    void operationsTakeEffectInIssueOrder()
    {
        StoreFolder folder;
        AppDatabase db(folder.resolver());
        // None of these is awaited: each is queued at the call.
        QCoro::Task<qint64> inserted = db.insertJob(sampleJob(QStringLiteral("primero")));
        // Id 1 is used before the insert has been awaited, so this update can return true only if
        // the insert ran first.
        QCoro::Task<bool> updated = db.updateJob(jobWithId(1, QStringLiteral("segundo")));
        db.replaceSnapshotsForJob(1, {snapshotRow(1, QStringLiteral("A"), 0), snapshotRow(1, QStringLiteral("B"), 0)});
        // Sizes 1 to 50 go to the same path, so the last one queued must win: the snapshot ends
        // with A at 50, and B is removed by the next call.
        for (int size = 1; size <= 50; ++size)
            db.upsertSnapshotsForJob(1, {snapshotRow(1, QStringLiteral("A"), size)}, {});
        db.upsertSnapshotsForJob(1, {}, {QStringLiteral("B")});
        db.insertJob(sampleJob(QStringLiteral("tercero")));
        QCoro::Task<bool> marked = db.markRunInterrupted(2);
        db.markRunInterrupted(1);
        db.clearInterruptedRun(1);
        db.markRunInterrupted(1);
        db.deleteJob(2);
        // Job 2 is marked and then deleted, job 1 is marked, cleared and marked again. Run in that
        // order, the list holds just 1.
        QCoro::Task<QList<qint64>> interrupted = db.interruptedRuns();

        QCOMPARE(QCoro::waitFor(inserted), 1);
        QVERIFY(QCoro::waitFor(updated));
        QVERIFY(QCoro::waitFor(marked));
        QCOMPARE(QCoro::waitFor(interrupted), QList<qint64>{1});
        const QList<SyncJob> jobs = QCoro::waitFor(db.getAllJobs());
        QCOMPARE(jobs, QList<SyncJob>{jobWithId(1, QStringLiteral("segundo")).copyWith({.status = JobStatus::error})});
        const QList<FileSnapshot> snapshot = QCoro::waitFor(db.getSnapshotsForJob(1));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot[0].relativePath, QStringLiteral("A"));
        QCOMPARE(snapshot[0].fileSize, 50);
    }

    void runsOnOneStoreThreadAndResumesOnTheCaller()
    {
        StoreFolder folder;
        QList<QThread*> openedOn;
        // The resolver runs when the store opens its file, so it records the opening thread. The
        // list is declared before the database and outlives it, and it is read here only after the
        // awaited work is done.
        AppDatabase db([&openedOn, path = folder.path()] {
            openedOn.append(QThread::currentThread());
            return path;
        });
        QCOMPARE(QCoro::waitFor(threadAfterAwait(&db)), QThread::currentThread());
        QCoro::waitFor(db.close());
        QCOMPARE(QCoro::waitFor(threadAfterAwait(&db)), QThread::currentThread());

        QCOMPARE(openedOn.size(), 2);  // reopened after the close
        QVERIFY(openedOn[0] != QThread::currentThread());
        QCOMPARE(openedOn[1], openedOn[0]);
    }

    void providerOpensThePlatformFileAndClosesOnDisposal()
    {
        StoreFolder home;
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the provider is first used, so the store resolves its folder inside the
        // temporary home and not in the user's own data.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString file = home.path() + QStringLiteral("/Corvane/corvane.sqlite");

        AppDatabase& db = databaseProvider();
        QCOMPARE(&databaseProvider(), &db);
        QVERIFY(!QFile::exists(file));  // nothing is opened before the first statement

        db.insertJob(sampleJob(QStringLiteral("último")));  // not awaited
        disposeDatabaseProvider();
        // Disposal waited for the insert, then closed: the last connection
        // to close folds the write-ahead log back into the file.
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        QCOMPARE(RawDatabase(file).rows(QStringLiteral("SELECT name FROM sync_jobs;")), QStringList{"último"});

        qputenv("XDG_DATA_HOME", savedDataHome);
    }
};

// Creates a QCoreApplication without a GUI, which gives waitFor an event loop to run on. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AppDatabaseTest)
#include "tst_app_database.moc"
