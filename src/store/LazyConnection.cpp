#include "store/LazyConnection.h"

#include "platform/OwnFile.h"
#include "platform/SystemPaths.h"
#include "store/SqliteFailure.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace corvane {

namespace {

// The desktop program and the command-line front end may both have the file
// open; a writer waits this long for the other before giving up with "busy".
constexpr int busyTimeoutMs = 5000;

std::string nativeFileName(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();  // SQLite takes UTF-8 on Windows.
#else
    return QFile::encodeName(path).toStdString();
#endif
}

int storedVersion(SQLite::Database& db)
{
    SQLite::Statement query(db, "PRAGMA user_version;");
    query.executeStep();
    return query.getColumn(0).getInt();
}

void execAll(SQLite::Database& db, const QStringList& statements)
{
    for (const QString& statement : statements)
        db.exec(statement.toStdString());
}

// All steps and the new version go in one transaction: an upgrade that fails
// half-way leaves the file exactly as the older program left it.
//
// The version is read again once the write lock is held: another process
// (the desktop program and corvane-cli opening an old file together) may
// have finished the upgrade while this one waited for the lock, and running
// the steps again would fail on a column that already exists.
//
// A file from a newer program (above our version) is left exactly as it is:
// stamping it back to our version would make that program run its own steps
// again on a file that already has them.
void bringUpToDate(SQLite::Database& db, const std::function<void(SQLite::Database&)>& creationStep)
{
    if (storedVersion(db) >= schema::version)
        return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const int stored = storedVersion(db);
    if (stored >= schema::version)
        return;  // the transaction rolls back, having written nothing
    if (stored == 0) {
        // Seen under the write lock: no other program can be creating the
        // same file at this moment.
        const bool empty = db.execAndGet("SELECT COUNT(*) FROM \"sqlite_master\";").getInt() == 0;
        execAll(db, schema::creationStatements());
        if (empty && creationStep)
            creationStep(db);
    } else {
        for (const schema::UpgradeStep& step : schema::upgradeSteps()) {
            if (stored < step.belowVersion)
                execAll(db, step.statements);
        }
    }
    db.exec("PRAGMA user_version = " + std::to_string(schema::version) + ";");
    transaction.commit();
}

}  // namespace

LazyConnection::LazyConnection(std::function<QString()> folderResolver) : m_folderResolver(std::move(folderResolver))
{
}

LazyConnection::~LazyConnection() = default;

SQLite::Database& LazyConnection::database()
{
    if (!m_database)
        m_database = open();
    return *m_database;
}

void LazyConnection::close()
{
    m_database.reset();
}

std::unique_ptr<SQLite::Database> LazyConnection::open()
{
    const QString folder = m_folderResolver ? m_folderResolver() : platform::applicationSupportDir();
    // An empty or relative folder would put the file in whatever the working
    // directory is, so two programs started from different folders would keep
    // different stores.
    if (folder.isEmpty())
        throw SqliteError(QStringLiteral("SqliteError(%1): unable to open database file: the "
                                         "application-support folder is unknown")
                              .arg(SQLITE_CANTOPEN),
                          SQLITE_CANTOPEN);
    if (!QDir::isAbsolutePath(folder))
        throw SqliteError(QStringLiteral("SqliteError(%1): unable to open database file: the "
                                         "application-support folder is not an absolute path (%2)")
                              .arg(SQLITE_CANTOPEN)
                              .arg(folder),
                          SQLITE_CANTOPEN);
    const QString folderError = platform::OwnFile::createFolder(folder);
    if (!folderError.isEmpty())
        throw SqliteError(QStringLiteral("SqliteError(%1): unable to open database file: cannot "
                                         "create the folder (%2: %3)")
                              .arg(SQLITE_CANTOPEN)
                              .arg(folder, folderError),
                          SQLITE_CANTOPEN);
    m_filePath = platform::joinPath(folder, QStringLiteral("corvane.sqlite"));

    try {
        return openFile();
    } catch (const SqliteError& failure) {
        // Whoever reads the error must know which file it is about.
        throw SqliteError(failure.message() + QStringLiteral(" (") + m_filePath + QLatin1Char(')'), failure.code());
    }
}

std::unique_ptr<SQLite::Database> LazyConnection::openFile()
{
    // Made here, private, when missing (SQLite would make it readable by
    // all, and its journal files take the file's mode); a link is refused.
    {
        const platform::OwnFile file = platform::OwnFile::open(m_filePath, platform::OwnFile::Access::readOnly);
        if (!file.isOpen())
            throw SqliteError(QStringLiteral("SqliteError(%1): unable to open database file: %2")
                                  .arg(SQLITE_CANTOPEN)
                                  .arg(file.error()),
                              SQLITE_CANTOPEN);
    }
    return translatingSqliteErrors([&] {
        // NOFOLLOW refuses a link anywhere in the name, so the folder goes
        // with its links resolved: only a link put at the file's place since
        // the check above is left for SQLite to refuse.
        const QString canonicalFolder = QFileInfo(QFileInfo(m_filePath).absolutePath()).canonicalFilePath();
        const QString openedPath = canonicalFolder.isEmpty()
            ? m_filePath
            : platform::joinPath(canonicalFolder, QFileInfo(m_filePath).fileName());
        // NOMUTEX: the connection is only ever used by one thread at a time
        // (the store thread), so SQLite's per-call locking buys nothing.
        auto db = std::make_unique<SQLite::Database>(
            nativeFileName(openedPath),
            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, busyTimeoutMs);
        // Every identifier in our statements is double-quoted. With SQLite's
        // legacy rule a quoted name that is not a column silently becomes a
        // text literal (a file from a newer program, a column lost): an error
        // is the only honest answer then.
        sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        db->exec("PRAGMA foreign_keys = ON;");
        // Reading the version is the first read of the file: a file that is
        // not a database fails here, before anything is written to it.
        bringUpToDate(*db, m_creationStep);
        // WAL: a commit appends to the log and never rewrites the main file in
        // place, so a crash in the middle of a snapshot replace cannot damage
        // it, and another process may read while we write. FULL: a finished
        // run's status and snapshot survive a power cut; there are only a few
        // commits per run, so the extra sync costs nothing noticeable.
        db->exec("PRAGMA journal_mode = WAL;");
        db->exec("PRAGMA synchronous = FULL;");
        return db;
    });
}

}  // namespace corvane
