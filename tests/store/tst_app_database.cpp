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

using namespace corvane;
using namespace corvane::test;

namespace {

using Operation = std::function<QCoro::Task<>(AppDatabase*)>;
using Setup = std::function<void(const StoreFolder&)>;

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
        co_return QStringLiteral("SqliteError %1").arg(error.code());
    } catch (const StoreError&) {
        co_return QStringLiteral("StoreError");
    } catch (...) {
        co_return QStringLiteral("something else");
    }
}

QCoro::Task<QThread*> threadAfterAwait(AppDatabase* db)
{
    co_await db->getAllJobs();
    co_return QThread::currentThread();
}

SyncJob jobWithId(qint64 id, const QString& name)
{
    SyncJobData d;
    d.id = id;
    d.name = name;
    d.sourcePath = QStringLiteral("C:\\A");
    d.targetPath = QStringLiteral("D:\\B");
    return SyncJob(d);
}

}  // namespace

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
        QTest::newRow("rows for a missing job") << newFile << Operation([](AppDatabase* db) {
            return db->replaceSnapshotsForJob(5, {snapshotRow(5, QStringLiteral("a"))});
        }) << QStringLiteral("SqliteError %1").arg(SQLITE_CONSTRAINT_FOREIGNKEY);
        QTest::newRow("not a database") << Setup([](const StoreFolder& folder) {
            QFile file(folder.databaseFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("plain text, not SQLite").repeated(100));
        }) << Operation([](AppDatabase* db) { return ignoringResult(db->getAllJobs()); })
                                        << QStringLiteral("SqliteError %1").arg(SQLITE_NOTADB);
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

    void operationsTakeEffectInIssueOrder()
    {
        StoreFolder folder;
        AppDatabase db(folder.resolver());
        // None of these is awaited: each is queued at the call.
        QCoro::Task<qint64> inserted = db.insertJob(sampleJob(QStringLiteral("primero")));
        QCoro::Task<bool> updated = db.updateJob(jobWithId(1, QStringLiteral("segundo")));
        db.replaceSnapshotsForJob(1, {snapshotRow(1, QStringLiteral("A"), 0), snapshotRow(1, QStringLiteral("B"), 0)});
        for (int size = 1; size <= 50; ++size)
            db.upsertSnapshotsForJob(1, {snapshotRow(1, QStringLiteral("A"), size)}, {});
        db.upsertSnapshotsForJob(1, {}, {QStringLiteral("B")});
        db.insertJob(sampleJob(QStringLiteral("tercero")));
        db.deleteJob(2);

        QCOMPARE(QCoro::waitFor(inserted), 1);
        QVERIFY(QCoro::waitFor(updated));
        const QList<SyncJob> jobs = QCoro::waitFor(db.getAllJobs());
        QCOMPARE(jobs, QList<SyncJob>{jobWithId(1, QStringLiteral("segundo"))});
        const QList<FileSnapshot> snapshot = QCoro::waitFor(db.getSnapshotsForJob(1));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot[0].relativePath, QStringLiteral("A"));
        QCOMPARE(snapshot[0].fileSize, 50);
    }

    void runsOnOneStoreThreadAndResumesOnTheCaller()
    {
        StoreFolder folder;
        QList<QThread*> openedOn;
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

QTEST_GUILESS_MAIN(AppDatabaseTest)
#include "tst_app_database.moc"
