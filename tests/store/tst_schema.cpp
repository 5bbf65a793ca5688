/*
 * Checks what a JobStore does to its database file when a statement first opens it: it creates a
 * missing file, brings versions 1 to 8 up to 9, leaves current and newer files alone, and reports
 * an error where it cannot open. The expected table texts stand here in full, and the older column
 * orders are assembled from pieces of the same sync_jobs text. In the upgrade tests writeOldFile()
 * builds a file through RawDatabase, a JobStore opens it, and another RawDatabase reads back what
 * is on disk. Opening is lazy, so a test must call a store method before it looks at the file.
 */
#include "platform/SystemPaths.h"
#include "store/JobStore.h"
#include "store/StoreErrors.h"
#include "store/StoreSchema.h"
#include "store/StoreFixture.h"

#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <future>

using namespace corvane;
using namespace corvane::test;

namespace {

// What a new file must hold, written out in full as sqlite_master keeps it.
const QString syncJobsSql = QStringLiteral(
    R"(CREATE TABLE "sync_jobs" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "name" TEXT NOT NULL, )"
    R"("source_path" TEXT NOT NULL, "target_path" TEXT NOT NULL, "status" TEXT NOT NULL, )"
    R"("direction" TEXT NOT NULL, "conflict_rule" TEXT NOT NULL, )"
    R"("is_reversed_ui" INTEGER NOT NULL DEFAULT 0 CHECK ("is_reversed_ui" IN (0, 1)), )"
    R"("is_schedule_active" INTEGER NOT NULL DEFAULT 0 CHECK ("is_schedule_active" IN (0, 1)), )"
    R"("cron_expression" TEXT NULL, )"
    R"("trigger_on_usb" INTEGER NOT NULL DEFAULT 0 CHECK ("trigger_on_usb" IN (0, 1)), )"
    R"("usb_volume_id" TEXT NULL, )"
    R"("is_real_time_active" INTEGER NOT NULL DEFAULT 0 CHECK ("is_real_time_active" IN (0, 1)), )"
    R"("schedule_type" TEXT NULL, "schedule_start_time" TEXT NULL, "schedule_days_of_week" TEXT NULL, )"
    R"("auto_sync_on_network" INTEGER NOT NULL DEFAULT 0 CHECK ("auto_sync_on_network" IN (0, 1)), )"
    R"("auto_sync_interval_minutes" INTEGER NULL, )"
    R"("auto_sync_on_file_changes" INTEGER NOT NULL DEFAULT 0 CHECK ("auto_sync_on_file_changes" IN (0, 1)), )"
    R"("auto_sync_delay_seconds" INTEGER NULL, )"
    R"("auto_sync_on_idle" INTEGER NOT NULL DEFAULT 0 CHECK ("auto_sync_on_idle" IN (0, 1)), )"
    R"("auto_sync_on_app_start" INTEGER NOT NULL DEFAULT 0 CHECK ("auto_sync_on_app_start" IN (0, 1)), )"
    R"("ignore_one_hour_diff" INTEGER NOT NULL DEFAULT 0 CHECK ("ignore_one_hour_diff" IN (0, 1)), )"
    R"("copy_security_attributes" INTEGER NOT NULL DEFAULT 0 CHECK ("copy_security_attributes" IN (0, 1)), )"
    R"("copy_locked_files" INTEGER NOT NULL DEFAULT 0 CHECK ("copy_locked_files" IN (0, 1)), )"
    R"("propagate_deletions" INTEGER NOT NULL DEFAULT 1 CHECK ("propagate_deletions" IN (0, 1)), )"
    R"("propagate_modifications" INTEGER NOT NULL DEFAULT 1 CHECK ("propagate_modifications" IN (0, 1)), )"
    R"("last_sync_time" INTEGER NULL))");

// The REFERENCES clause has no quotes round sync_jobs, while the other names have them. The tests
// compare the stored text character by character, so a change of quotes or spaces fails them even
// where it means the same to SQLite.
const QString fileSnapshotsSql = QStringLiteral(
    R"(CREATE TABLE "file_snapshots" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
    R"("job_id" INTEGER NOT NULL REFERENCES sync_jobs (id) ON DELETE CASCADE, "relative_path" TEXT NOT NULL, )"
    R"("file_size" INTEGER NOT NULL, "last_modified" INTEGER NOT NULL, "file_hash" TEXT NULL))");

// volume_root and path_below carry defaults, so a row that names neither still satisfies NOT NULL.
// The upgrade test relies on this: oldVolumeRow leaves both out and is read back ending in a slash
// and then an empty text.
const QString folderVolumesSql = QStringLiteral(
    R"(CREATE TABLE "folder_volumes" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
    R"("job_id" INTEGER NOT NULL REFERENCES sync_jobs (id) ON DELETE CASCADE, "folder_path" TEXT NOT NULL, )"
    R"("volume_uuid" TEXT NULL, "volume_label" TEXT NULL, "mount_point" TEXT NOT NULL, )"
    R"("volume_root" TEXT NOT NULL DEFAULT '/', "path_below" TEXT NOT NULL DEFAULT ''))");

// With job_id as the primary key a job can have at most one row here. As an INTEGER PRIMARY KEY it
// is the rowid itself, so SQLite makes no separate index for it.
const QString interruptedRunsSql = QStringLiteral(
    R"(CREATE TABLE "interrupted_runs" ()"
    R"("job_id" INTEGER NOT NULL PRIMARY KEY REFERENCES sync_jobs (id) ON DELETE CASCADE, )"
    R"("noticed_at" INTEGER NOT NULL))");

// Column name -> its definition text, cut out of the full statement above.
QMap<QString, QString> jobColumnDefinitions()
{
    // The first bracket opens the column list and stands at position 25. The length leaves out
    // everything up to it and also the closing bracket, so a statement of n characters gives a
    // body of n - 27. The brackets inside the CHECK clauses stay.
    const qsizetype open = syncJobsSql.indexOf(QLatin1Char('('));
    const QString body = syncJobsSql.mid(open + 1, syncJobsSql.size() - open - 2);
    QMap<QString, QString> definitions;
    // Splitting at comma, space and quote keeps each CHECK whole, because the comma in IN (0, 1)
    // is followed by a space and a digit. The separator takes the opening quote of each piece
    // after the first with it, so the piece starting at name gets its quote back, while the one
    // for id still has its own.
    for (QString definition : body.split(QStringLiteral(", \""))) {
        if (!definition.startsWith(QLatin1Char('"')))
            definition.prepend(QLatin1Char('"'));
        // Section 1 is the text between the first two quotes, so the definition of cron_expression
        // is filed under cron_expression. Later quoted names, as in a CHECK, play no part.
        definitions.insert(definition.section(QLatin1Char('"'), 1, 1), definition);
    }
    return definitions;
}

// The order counts in these lists: createJobsTable() writes the columns as listed, and the
// upgraded table is compared as text.
const QStringList versionOneColumns{"id", "name", "source_path", "target_path", "status", "direction",
                                    "conflict_rule", "is_schedule_active", "cron_expression",
                                    "trigger_on_usb", "usb_volume_id", "last_sync_time"};
// These have to stand in the order in which the upgrade adds them, since each new column goes to
// the end of the table. schedule_days_of_week is not among them, as it first comes with version 6.
const QStringList addedAtFive{"schedule_type", "schedule_start_time", "auto_sync_on_network",
                              "auto_sync_interval_minutes", "auto_sync_on_file_changes",
                              "auto_sync_delay_seconds", "auto_sync_on_idle", "auto_sync_on_app_start",
                              "ignore_one_hour_diff", "copy_security_attributes", "copy_locked_files",
                              "propagate_deletions", "propagate_modifications"};

// The column order of a file that started at version 1 and was upgraded.
QStringList upgradedColumnOrder()
{
    // That makes 12 + 1 + 13 + 2 = 28 columns, the same set as in a new file but in another order.
    // is_reversed_ui is eighth in syncJobsSql and last here, because ALTER TABLE can only append.
    return versionOneColumns + QStringList{"is_real_time_active"} + addedAtFive
           + QStringList{"schedule_days_of_week", "is_reversed_ui"};
}

// Joins the definitions in the given order, with the same separator SQLite uses when it appends a
// column. A name missing from the map yields an empty definition, so a misspelt column gives
// invalid SQL instead of being skipped silently.
QString createJobsTable(const QStringList& columns)
{
    const auto definitions = jobColumnDefinitions();
    QStringList parts;
    for (const QString& column : columns)
        parts.append(definitions.value(column));
    return QStringLiteral("CREATE TABLE \"sync_jobs\" (%1)").arg(parts.join(QStringLiteral(", ")));
}

// Runs one statement per column, since SQLite's ALTER TABLE adds a single column at a time. SQLite
// puts the definition text into the stored CREATE statement, which is why an upgraded table can be
// compared with the text from createJobsTable().
void addJobColumns(RawDatabase& raw, const QStringList& columns)
{
    const auto definitions = jobColumnDefinitions();
    for (const QString& column : columns)
        raw.exec(QStringLiteral("ALTER TABLE \"sync_jobs\" ADD COLUMN %1;").arg(definitions.value(column)));
}

// Both old rows name job 1, the id that the first insert into an empty AUTOINCREMENT table
// receives, so writeOldFile() has to insert the job before them.
const QString oldSnapshotRow =
    QStringLiteral("INSERT INTO file_snapshots (job_id, relative_path, file_size, last_modified, file_hash) "
                   "VALUES (1, 'Año/informe.txt', 321, 1709633000, NULL);");
const QString oldVolumeRow =
    QStringLiteral("INSERT INTO folder_volumes (job_id, folder_path, volume_uuid, volume_label, mount_point) "
                   "VALUES (1, 'D:\\B', '1A2B-3C4D', 'BACKUP', '/media/BACKUP');");

// A file as the program of that version left it, with one job in it and,
// from the version that has the table, one snapshot row and one volume record.
void writeOldFile(const QString& file, int version)
{
    // The conditions add up: version 6 gets the first table, file_snapshots and the columns of
    // versions 3, 5 and 6. Version 4 has no branch of its own, so its file differs from that of
    // version 3 only in the number stamped at the end.
    RawDatabase raw(file);
    raw.exec(createJobsTable(versionOneColumns));
    if (version >= 2)
        raw.exec(fileSnapshotsSql);
    if (version >= 3)
        addJobColumns(raw, {QStringLiteral("is_real_time_active")});
    if (version >= 5)
        addJobColumns(raw, addedAtFive);
    if (version >= 6)
        addJobColumns(raw, {QStringLiteral("schedule_days_of_week")});
    if (version >= 7)
        addJobColumns(raw, {QStringLiteral("is_reversed_ui")});
    if (version >= 8)
        raw.exec(folderVolumesSql);
    raw.exec(QStringLiteral("INSERT INTO sync_jobs (name, source_path, target_path, status, direction, "
                            "conflict_rule, is_schedule_active, cron_expression, trigger_on_usb, usb_volume_id, "
                            "last_sync_time) VALUES ('Viejo', 'C:\\A', 'D:\\B', 'synced', 'biDirectional', "
                            "'skipIfExists', 1, '*/5 * * * *', 1, 'USB1', 1709633730);"));
    // The column's default is 1, so writing 0 lets the upgrade test tell a value that was kept
    // from one that was filled in.
    if (version >= 5)
        raw.exec(QStringLiteral("UPDATE sync_jobs SET propagate_deletions = 0;"));
    if (version >= 2)
        raw.exec(oldSnapshotRow);
    if (version >= 8)
        raw.exec(oldVolumeRow);
    // Without this the file would keep SQLite's initial user_version of 0 and would not pass for
    // the version it imitates.
    raw.exec(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the test it is named after. The tests share no members: one that needs a database makes its
// own folder, and the test that changes the working directory and an environment variable puts
// them back itself.
class SchemaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statementTexts()
    {
        // SQLite drops IF NOT EXISTS and the final semicolon from the text it stores, so the
        // expected statement is rebuilt from the stored form. mid(13) skips "CREATE TABLE " with
        // its trailing space, 6 + 1 + 5 + 1 characters.
        QCOMPARE(schema::createTableStatement(schema::syncJobsTable()),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS ") + syncJobsSql.mid(13) + QLatin1Char(';'));
        QCOMPARE(schema::addJobColumnStatement("is_reversed_ui"),
                 QStringLiteral(R"(ALTER TABLE "sync_jobs" ADD COLUMN "is_reversed_ui" INTEGER NOT NULL )"
                                R"(DEFAULT 0 CHECK ("is_reversed_ui" IN (0, 1));)"));
    }

    void newFileHasEveryTableAtTheCurrentVersion()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        QVERIFY(store.getAllJobs().isEmpty());

        RawDatabase raw(folder.databaseFile());
        // The 9 is written out rather than taken from schema::version, so raising that constant
        // fails here even when the tables still match.
        QCOMPARE(raw.userVersion(), 9);
        QCOMPARE(raw.tableSql(QStringLiteral("sync_jobs")), syncJobsSql);
        QCOMPARE(raw.tableSql(QStringLiteral("file_snapshots")), fileSnapshotsSql);
        QCOMPARE(raw.tableSql(QStringLiteral("folder_volumes")), folderVolumesSql);
        QCOMPARE(raw.tableSql(QStringLiteral("interrupted_runs")), interruptedRunsSql);
        // A UNIQUE constraint or a primary key that is not the rowid would make SQLite add an
        // index by itself, and this count would no longer be 0.
        QCOMPARE(raw.integer(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index';")), 0);
    }

    void openingIsLazy()
    {
        StoreFolder folder;
        int resolved = 0;
        const QString missing = folder.path() + QStringLiteral("/not/yet");
        // Counting the resolver's calls shows when the store asks for its folder: not in the
        // constructor, once for two reads on the same connection, and again after close(), when
        // the next read opens the file anew and the count goes from 1 to 2.
        JobStore store([&] {
            ++resolved;
            return missing;
        });
        QCOMPARE(resolved, 0);
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!store.isOpen());

        store.getAllJobs();
        store.getSnapshotsForJob(1);
        QCOMPARE(resolved, 1);
        // Two folder levels were missing, and the opening created both of them along with the
        // file.
        QVERIFY(QFile::exists(missing + QStringLiteral("/corvane.sqlite")));

        store.close();
        QVERIFY(!store.isOpen());
        store.getAllJobs();
        QCOMPARE(resolved, 2);
    }

    void olderFilesAreUpgradedKeepingTheirJobs_data()
    {
        QTest::addColumn<int>("version");
        for (int version : {1, 2, 3, 4, 5, 6, 7, 8})
            QTest::addRow("version %d", version) << version;
    }
    void olderFilesAreUpgradedKeepingTheirJobs()
    {
        QFETCH(int, version);
        StoreFolder folder;
        writeOldFile(folder.databaseFile(), version);

        JobStore store(folder.resolver());
        const QList<SyncJob> jobs = store.getAllJobs();
        store.close();

        RawDatabase raw(folder.databaseFile());
        QCOMPARE(raw.userVersion(), 9);
        QCOMPARE(raw.tableSql(QStringLiteral("sync_jobs")), createJobsTable(upgradedColumnOrder()));
        QCOMPARE(raw.tableSql(QStringLiteral("file_snapshots")), fileSnapshotsSql);
        QCOMPARE(raw.tableSql(QStringLiteral("folder_volumes")), folderVolumesSql);
        QCOMPARE(raw.tableSql(QStringLiteral("interrupted_runs")), interruptedRunsSql);
        // The rows the older program kept are still there, as it wrote them;
        // no run counts as cut off.
        QCOMPARE(raw.rows(QStringLiteral("SELECT * FROM file_snapshots;")),
                 version >= 2 ? QStringList{QStringLiteral("1|1|Año/informe.txt|321|1709633000|NULL")} : QStringList());
        QCOMPARE(raw.rows(QStringLiteral("SELECT * FROM folder_volumes;")),
                 version >= 8 ? QStringList{QStringLiteral("1|1|D:\\B|1A2B-3C4D|BACKUP|/media/BACKUP|/|")}
                              : QStringList());
        QCOMPARE(raw.integer(QStringLiteral("SELECT count(*) FROM interrupted_runs;")), 0);

        SyncJobData expected;
        expected.id = 1;
        expected.name = QStringLiteral("Viejo");
        expected.sourcePath = QStringLiteral("C:\\A");
        expected.targetPath = QStringLiteral("D:\\B");
        expected.status = JobStatus::synced;
        expected.direction = SyncDirection::biDirectional;
        expected.conflictRule = ConflictRule::skipIfExists;
        expected.isScheduleActive = true;
        expected.cronExpression = QStringLiteral("*/5 * * * *");
        expected.triggerOnUsb = true;
        expected.usbVolumeId = QStringLiteral("USB1");
        expected.lastSyncTime = QDateTime::fromSecsSinceEpoch(1709633730, Qt::LocalTime);
        // Added columns take their defaults; a value the older file already
        // held is kept.
        expected.propagateDeletions = version < 5;
        QCOMPARE(jobs, QList<SyncJob>{SyncJob(expected)});
    }

    void currentFileIsLeftAlone()
    {
        StoreFolder folder;
        {
            // The inner scope destroys the first store before the dump is taken, and each
            // RawDatabase temporary is gone by the end of its statement. Only the second store's
            // opening and reading therefore lie between the two dumps.
            JobStore store(folder.resolver());
            store.insertJob(sampleJob(QStringLiteral("uno")));
        }
        const QStringList before = RawDatabase(folder.databaseFile()).dump();
        JobStore store(folder.resolver());
        QCOMPARE(store.getAllJobs().size(), 1);
        store.close();
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
    }

    // A newer program's file keeps its version: stamping it back would make
    // that program run its own steps again.
    void newerFileIsLeftAlone()
    {
        StoreFolder folder;
        {
            JobStore store(folder.resolver());
            store.insertJob(sampleJob(QStringLiteral("uno")));
        }
        {
            RawDatabase raw(folder.databaseFile());
            // The added column also shows that getAllJobs() can read a table holding a column it
            // does not know.
            raw.exec(QStringLiteral("ALTER TABLE sync_jobs ADD COLUMN future_setting TEXT NULL;"));
            raw.exec(QStringLiteral("PRAGMA user_version = 10;"));
        }
        const QStringList before = RawDatabase(folder.databaseFile()).dump();
        JobStore store(folder.resolver());
        QCOMPARE(store.getAllJobs().size(), 1);
        store.close();
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
    }

    // Two programs opening an old file together: the one that waited for the
    // write lock finds the upgrade done and runs no step again.
    void aSecondOpenerFindsTheUpgradeDone()
    {
        StoreFolder folder;
        writeOldFile(folder.databaseFile(), 6);
        RawDatabase first(folder.databaseFile());
        // BEGIN IMMEDIATE takes the write lock before anything is written, so the second opener
        // can still read version 6 but cannot begin its own upgrade until the COMMIT below.
        first.exec(QStringLiteral("BEGIN IMMEDIATE;"));
        // The thread returns either the number of jobs or the error text, so a failure over there
        // appears in the final comparison as a readable message. It has its own copy of the
        // resolver and its own store, and shares only the file with this thread.
        std::future<QString> second = std::async(std::launch::async, [resolver = folder.resolver()] {
            try {
                JobStore store(resolver);
                return QString::number(store.getAllJobs().size());
            } catch (const StoreError& error) {
                return error.message();
            }
        });
        // Long enough for the second opener to read the old version and wait
        // for the lock; were it later, it would simply find the current version.
        QThread::msleep(300);
        for (const schema::UpgradeStep& step : schema::upgradeSteps()) {
            // A step applies to files below its belowVersion: for this version 6 file a step
            // marked 7 runs and one marked 6 does not.
            if (6 < step.belowVersion) {
                for (const QString& statement : step.statements)
                    first.exec(statement);
            }
        }
        first.exec(QStringLiteral("PRAGMA user_version = %1;").arg(schema::version));
        first.exec(QStringLiteral("COMMIT;"));
        // get() waits for the thread to finish. Had it repeated the steps, adding is_reversed_ui a
        // second time would have failed, and the result would be an error text instead of 1.
        QCOMPARE(second.get(), QStringLiteral("1"));
    }

    void relativeFolderIsRefused()
    {
        QTemporaryDir workingFolder;
        const QString previous = QDir::currentPath();
        // A relative path is resolved against the working directory, so an empty temporary folder
        // is made current, where a folder created by mistake would show. The try and the catch
        // both restore the old directory before their checks, because a failing check leaves the
        // function at once.
        QDir::setCurrent(workingFolder.path());
        JobStore store([] { return QStringLiteral("relativo/Corvane"); });
        try {
            store.getAllJobs();
            QDir::setCurrent(previous);
            QFAIL("a relative folder must be refused");
        } catch (const SqliteError& error) {
            QDir::setCurrent(previous);
            QCOMPARE(error.code(), SQLITE_CANTOPEN);
            QVERIFY2(error.message().contains(QStringLiteral("relativo/Corvane")), qPrintable(error.message()));
        }
        QVERIFY(QDir(workingFolder.path()).isEmpty());

        // The platform's folder ignores a relative XDG_DATA_HOME, as the desktop standards say.
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", "relativo");
        const QString folder = platform::applicationSupportDir();
        // A null value means the variable was not set, so it is removed again rather than left
        // behind empty. This comes before the check, which may leave the function.
        oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
        QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
    }

    // A step that fails takes every earlier step of the same opening with it.
    void failedUpgradeLeavesTheFileAsItWas()
    {
        StoreFolder folder;
        writeOldFile(folder.databaseFile(), 1);
        // The file still says version 1 but already has a column that the step for version 5 adds.
        // The steps for versions 2 and 3 succeed first, so the equal dumps show that their table
        // and column were rolled back too.
        RawDatabase(folder.databaseFile()).exec(QStringLiteral("ALTER TABLE sync_jobs ADD COLUMN schedule_type TEXT;"));
        const QStringList before = RawDatabase(folder.databaseFile()).dump();

        JobStore store(folder.resolver());
        try {
            store.getAllJobs();
            QFAIL("the upgrade should have failed on the existing column");
        } catch (const SqliteError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("duplicate column")), qPrintable(error.message()));
        }
        QVERIFY(!store.isOpen());
        QCOMPARE(RawDatabase(folder.databaseFile()).dump(), before);
    }

    void fileThatIsNotADatabase()
    {
        StoreFolder folder;
        // This makes 30 * 200 = 6000 bytes, well beyond the 100-byte header that SQLite checks. An
        // empty file would not do, since SQLite takes that for a new database.
        const QByteArray content = QByteArray("Esto no es una base de datos.\n").repeated(200);
        {
            QFile file(folder.databaseFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        JobStore store(folder.resolver());
        // The second round shows that a failed opening leaves no half-open connection behind: the
        // same error has to come again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                store.insertJob(sampleJob(QStringLiteral("x")));
                QFAIL("a file that is not a database must not open");
            } catch (const SqliteError& error) {
                // The low byte of an SQLite result code is the primary code, and the mask drops
                // any extended part above it.
                QCOMPARE(error.code() & 0xff, SQLITE_NOTADB);
                QVERIFY2(error.message().contains(folder.databaseFile()), qPrintable(error.message()));
            }
        }
        QFile file(folder.databaseFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        file.close();

        // The failure is not remembered: once the file is gone, the next
        // statement opens a new one.
        QVERIFY(QFile::remove(folder.databaseFile()));
        // Id 1 shows that the row went into a fresh file.
        QCOMPARE(store.insertJob(sampleJob(QStringLiteral("x"))), 1);
    }

    void folderThatCannotBeCreated()
    {
        StoreFolder folder;
        // A plain file stands where the store needs a folder, so nothing can be created below it,
        // whatever rights the user running the test has.
        const QString blocker = folder.path() + QStringLiteral("/file");
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        JobStore store([blocker] { return blocker + QStringLiteral("/Corvane"); });
        try {
            store.getAllJobs();
            QFAIL("opening should fail");
        } catch (const SqliteError& error) {
            QCOMPARE(error.code(), SQLITE_CANTOPEN);
            QVERIFY2(error.message().contains(blocker), qPrintable(error.message()));
        }
        QVERIFY(QFileInfo(blocker).isFile());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is declared in this source file, and its generated code has to be
// compiled along with it.
QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_schema.moc"
