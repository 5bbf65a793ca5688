#pragma once

// Helpers shared by the store's tests: a temporary folder for "corvane.sqlite"
// and a direct SQLite view of that file, so tests check what is really stored
// rather than what the store reads back.

#include "store/FileSnapshot.h"
#include "store/SyncJobsCompanion.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <functional>

namespace corvane::test {

class StoreFolder {
public:
    QString path() const { return m_dir.path(); }
    QString databaseFile() const { return m_dir.filePath(QStringLiteral("corvane.sqlite")); }
    std::function<QString()> resolver() const
    {
        return [folder = path()] { return folder; };
    }
    bool databaseExists() const { return QFile::exists(databaseFile()); }

private:
    QTemporaryDir m_dir;
};

// A second, plain connection to the file: what a test reads through it is what
// the file holds. Foreign keys stay off, so tests can plant rows the store
// would refuse.
class RawDatabase {
public:
    explicit RawDatabase(const QString& file)
        : m_db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
    }

    void exec(const QString& sql) { m_db.exec(sql.toStdString()); }

    qint64 integer(const QString& sql)
    {
        SQLite::Statement query(m_db, sql.toStdString());
        if (!query.executeStep())
            return -1;
        return query.getColumn(0).getInt64();
    }

    int userVersion() { return int(integer(QStringLiteral("PRAGMA user_version;"))); }

    // Every row of a query, its columns joined with "|" (NULL as "NULL").
    QStringList rows(const QString& sql)
    {
        SQLite::Statement query(m_db, sql.toStdString());
        QStringList result;
        while (query.executeStep()) {
            QStringList columns;
            for (int i = 0; i < query.getColumnCount(); ++i) {
                columns.append(query.isColumnNull(i) ? QStringLiteral("NULL")
                                                     : QString::fromStdString(query.getColumn(i).getString()));
            }
            result.append(columns.join(QLatin1Char('|')));
        }
        return result;
    }

    // The stored CREATE TABLE text of a table, as sqlite_master keeps it.
    QString tableSql(const QString& table)
    {
        const QStringList found =
            rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '%1';").arg(table));
        return found.isEmpty() ? QString() : found.first();
    }

    // "name|type|notnull|default" per column, in the file's column order.
    QStringList columns(const QString& table)
    {
        return rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('%1');")
                        .arg(table));
    }

    // Everything the file holds, for "nothing changed" checks.
    QStringList dump()
    {
        QStringList all = rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name;"));
        all.append(QStringLiteral("user_version=%1").arg(userVersion()));
        if (!tableSql(QStringLiteral("sync_jobs")).isEmpty())
            all += rows(QStringLiteral("SELECT * FROM sync_jobs ORDER BY id;"));
        if (!tableSql(QStringLiteral("file_snapshots")).isEmpty())
            all += rows(QStringLiteral("SELECT * FROM file_snapshots ORDER BY id;"));
        if (!tableSql(QStringLiteral("interrupted_runs")).isEmpty())
            all += rows(QStringLiteral("SELECT * FROM interrupted_runs ORDER BY job_id;"));
        return all;
    }

private:
    SQLite::Database m_db;
};

// The most parameters one statement may have in this SQLite build.
inline int sqliteVariableLimit()
{
    SQLite::Database db(":memory:");
    return sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

inline SyncJobsCompanion sampleJob(const QString& name)
{
    return SyncJobsCompanion::insert(name, QStringLiteral("C:\\A\\") + name, QStringLiteral("D:\\B\\") + name,
                                     SyncDirection::oneWay, ConflictRule::compareTimestamp, false, false);
}

inline QDateTime localTime(int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second, ms), Qt::LocalTime);
}

inline FileSnapshotsCompanion snapshotRow(qint64 jobId, const QString& path, qint64 size = 10,
                                          const QDateTime& modified = localTime(8, 0, 0))
{
    return FileSnapshotsCompanion::row(jobId, path, size, modified);
}

}  // namespace corvane::test
