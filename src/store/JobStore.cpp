/*
 * Keeps sync jobs, their file snapshots, the volumes of their folders and the marks of interrupted
 * runs in an SQLite database. Public methods validate incoming job and snapshot records first,
 * then work inside translatingSqliteErrors on the database that m_connection supplies. The helpers
 * in the unnamed namespace do neither: they expect validated rows and, where several statements
 * belong together, a transaction opened by the caller. Such transactions are IMMEDIATE, so what is
 * read at their start still holds when the write follows, and they end with commit; leaving
 * earlier, by return or exception, rolls everything back. A snapshot is tied to the job's folder
 * pair, which is why both updateJob and the snapshot writers compare folders before deciding what
 * to keep.
 */
#include "store/JobStore.h"

#include "store/EpochSeconds.h"
#include "store/JobRows.h"
#include "store/LazyConnection.h"
#include "store/RecordValidation.h"
#include "store/SqliteFailure.h"
#include "store/StoreSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

namespace {

// Adds the quotes without escaping any inside the name, so it is meant for the column names of the
// schema.
QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// A count of 3 gives "?, ?, ?", 7 characters within the 9 reserved; a count of 0 gives an empty
// text.
QString placeholders(qsizetype count)
{
    QString text;
    text.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// Built once and then shared. The column list comes from the schema, which gives readJob the table
// order its fixed indexes need.
const std::string& selectAllJobsSql()
{
    static const std::string sql =
        QStringLiteral("SELECT %1 FROM \"sync_jobs\" ORDER BY \"id\";")
            .arg(schema::quotedColumnList(schema::syncJobsTable()))
            .toStdString();
    return sql;
}

// The id, first in the table, is left out of the assignments and becomes the last parameter
// instead. With 28 columns that makes parameters 1 to 27 for the assignments and 28 for the id,
// the numbering updateJob binds by.
const std::string& updateJobSql()
{
    static const std::string sql = [] {
        QStringList assignments;
        for (const schema::ColumnDefinition& column : schema::syncJobsTable().columns.subspan(1))
            assignments.append(quoted(column.name) + QStringLiteral(" = ?"));
        return QStringLiteral("UPDATE \"sync_jobs\" SET %1 WHERE \"id\" = ?;")
            .arg(assignments.join(QStringLiteral(", ")))
            .toStdString();
    }();
    return sql;
}

// Selects the columns in the order readSnapshot expects. Sorting by id returns rows in a fixed
// order, which getSnapshotTableForJob repeats for its own query.
const std::string& selectSnapshotsSql()
{
    static const std::string sql =
        QStringLiteral("SELECT %1 FROM \"file_snapshots\" WHERE \"job_id\" = ? ORDER BY \"id\";")
            .arg(schema::quotedColumnList(schema::fileSnapshotsTable()))
            .toStdString();
    return sql;
}

// One statement for the whole batch. id and file_hash are named only when
// some row sets them; a row that leaves them absent binds NULL, which for the
// INTEGER PRIMARY KEY assigns a new id and for file_hash is its default.
std::string insertSnapshotSql(bool withId, bool withHash)
{
    QStringList columns;
    if (withId)
        columns.append(QStringLiteral("\"id\""));
    // The order here is the order in which insertSnapshots and replaceSnapshotTableForJob bind.
    // With both flags false these four columns are parameters 1 to 4.
    columns << QStringLiteral("\"job_id\"") << QStringLiteral("\"relative_path\"") << QStringLiteral("\"file_size\"")
            << QStringLiteral("\"last_modified\"");
    if (withHash)
        columns.append(QStringLiteral("\"file_hash\""));
    return QStringLiteral("INSERT INTO \"file_snapshots\" (%1) VALUES (%2);")
        .arg(columns.join(QStringLiteral(", ")), placeholders(columns.size()))
        .toStdString();
}

// Rows must have been validated: the four required slots are present.
void insertSnapshots(SQLite::Database& db, const QList<FileSnapshotsCompanion>& rows)
{
    if (rows.isEmpty())
        return;
    // One row with an id is enough to name the column for the whole batch, so that a single
    // prepared statement serves every row.
    const bool withId = std::any_of(rows.cbegin(), rows.cend(), [](const auto& row) { return row.id.isPresent(); });
    const bool withHash =
        std::any_of(rows.cbegin(), rows.cend(), [](const auto& row) { return row.fileHash.isPresent(); });
    SQLite::Statement insert(db, insertSnapshotSql(withId, withHash));
    EpochSecondsConverter epochSeconds;
    // Both buffers live outside the loop because bindNoCopy leaves SQLite pointing into them until
    // the insert has run. They are refilled only after the previous row's exec and reset.
    std::string path;
    std::string hash;
    for (const FileSnapshotsCompanion& row : rows) {
        int index = 1;
        if (withId) {
            if (row.id.isPresent())
                insert.bind(index, static_cast<int64_t>(row.id.value()));
            else
                insert.bind(index);
            ++index;
        }
        // The job id is the row's own, not one given by the caller of the batch.
        insert.bind(index++, static_cast<int64_t>(row.jobId.value()));
        path = row.relativePath.value().toStdString();
        insert.bindNoCopy(index++, path);
        insert.bind(index++, static_cast<int64_t>(row.fileSize.value()));
        insert.bind(index++, static_cast<int64_t>(epochSeconds.seconds(row.lastModified.value())));
        if (withHash) {
            if (row.fileHash.isPresent() && row.fileHash.value()) {
                hash = row.fileHash.value()->toStdString();
                insert.bindNoCopy(index, hash);
            } else {
                // NULL has to be bound explicitly: reset keeps earlier bindings, so a row without
                // a hash would otherwise carry on with the binding of a row before it.
                insert.bind(index);
            }
        }
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
    }
}

// One bound parameter per path, in statements of as many paths as SQLite
// takes at once (one parameter goes to the job id); the caller's transaction
// makes the pieces one change.
void deleteSnapshotPaths(SQLite::Database& db, qint64 jobId, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // A new limit of -1 changes nothing and just returns the current one.
    const int limit = sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // The floor of 1 keeps the loop moving forward even with a very small limit. With a limit of
    // 999, each statement takes 998 paths, so 2000 paths are deleted in pieces of 998, 998 and 4.
    const qsizetype perStatement = qMax(1, limit - 1);
    for (qsizetype first = 0; first < paths.size(); first += perStatement) {
        const qsizetype count = qMin(perStatement, paths.size() - first);
        const QString sql =
            QStringLiteral("DELETE FROM \"file_snapshots\" WHERE \"job_id\" = ? AND \"relative_path\" IN (%1);")
                .arg(placeholders(count));
        // Prepared anew for each piece, since the last one may need fewer placeholders.
        SQLite::Statement remove(db, sql.toStdString());
        remove.bind(1, static_cast<int64_t>(jobId));
        // Parameter 1 is the job id, so path i of this piece goes to parameter i + 2.
        for (qsizetype i = 0; i < count; ++i)
            remove.bind(int(i) + 2, paths[first + i].toStdString());
        remove.exec();
    }
}

// Opens no transaction of its own; the callers delete within theirs, so that a failure afterwards
// brings the old rows back.
void deleteAllSnapshots(SQLite::Database& db, qint64 jobId)
{
    SQLite::Statement remove(db, "DELETE FROM \"file_snapshots\" WHERE \"job_id\" = ?;");
    remove.bind(1, static_cast<int64_t>(jobId));
    remove.exec();
}

// The stored folder pair of a job, or nullopt when there is no such row.
std::optional<std::pair<QString, QString>> storedFolders(SQLite::Database& db, qint64 jobId)
{
    // Run inside the caller's transaction, so the pair cannot change between this read and the
    // write that depends on it.
    SQLite::Statement query(db, "SELECT \"source_path\", \"target_path\" FROM \"sync_jobs\" WHERE \"id\" = ?;");
    query.bind(1, static_cast<int64_t>(jobId));
    if (!query.executeStep())
        return std::nullopt;
    return std::pair(QString::fromStdString(query.getColumn(0).getString()),
                     QString::fromStdString(query.getColumn(1).getString()));
}

// The companion must have been validated.
qint64 insertValidJob(SQLite::Database& db, const SyncJobsCompanion& companion)
{
    // Columns whose slot is absent are left out of the statement, so SQLite gives them their
    // defaults. A companion that sets just name, source path and target path fills entries 1, 2
    // and 3, which become parameters 1, 2 and 3 of a three-column insert.
    const auto values = companionColumnValues(companion);
    const auto& columns = schema::syncJobsTable().columns;
    QStringList names;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i])
            names.append(quoted(columns[i].name));
    }
    const QString sql = QStringLiteral("INSERT INTO \"sync_jobs\" (%1) VALUES (%2);")
                            .arg(names.join(QStringLiteral(", ")), placeholders(names.size()));
    SQLite::Statement insert(db, sql.toStdString());
    int index = 1;
    // Has to skip the same entries as the loop that collected the names; index advances only for
    // values that are present, which keeps names and parameters paired.
    for (const std::optional<SqlValue>& value : values) {
        if (value)
            bindValue(insert, index++, *value);
    }
    insert.exec();
    // Belongs to the insert just made on this connection, so no other insert may come between the
    // two lines.
    return qint64(db.getLastInsertRowid());
}

// Whether a run's write may go ahead: the job's stored folders are still the
// pair it analysed.
SnapshotWriteOutcome checkAnalysedFolders(SQLite::Database& db, qint64 jobId, const std::optional<JobFolders>& analysed)
{
    // Without a pair to compare there is nothing to refuse, and the job row is not even looked up.
    // The value written means "go ahead" here; nothing has been stored yet.
    if (!analysed)
        return SnapshotWriteOutcome::written;
    const std::optional<std::pair<QString, QString>> stored = storedFolders(db, jobId);
    if (!stored)
        return SnapshotWriteOutcome::jobGone;
    // A pair A, B analysed by the run also passes when the job now holds B, A, because sameFilesAs
    // accepts the exchange. A job that now holds A, C gives foldersChanged.
    return JobFolders{stored->first, stored->second}.sameFilesAs(*analysed) ? SnapshotWriteOutcome::written
                                                                             : SnapshotWriteOutcome::foldersChanged;
}

}  // namespace

JobStore::JobStore(std::unique_ptr<LazyConnection> connection) : m_connection(std::move(connection))
{
}

// Leaves the resolver to a new LazyConnection and then follows the other constructor, so both ways
// end with the store owning its connection.
JobStore::JobStore(std::function<QString()> folderResolver)
    : JobStore(std::make_unique<LazyConnection>(std::move(folderResolver)))
{
}

// Defined here, where LazyConnection is a complete type, as the unique_ptr needs in order to
// destroy it.
JobStore::~JobStore() = default;

// If readJob throws on a row with an unknown enumeration name, the whole call fails; a partial
// list is not returned.
QList<SyncJob> JobStore::getAllJobs()
{
    return translatingSqliteErrors([&] {
        SQLite::Statement query(m_connection->database(), selectAllJobsSql());
        QList<SyncJob> jobs;
        while (query.executeStep())
            jobs.append(readJob(query));
        return jobs;
    });
}

// An id without a row gives nullopt, which is distinct from a row that cannot be read: that one
// throws.
std::optional<SyncJob> JobStore::getJob(qint64 id)
{
    return translatingSqliteErrors([&]() -> std::optional<SyncJob> {
        static const std::string sql = QStringLiteral("SELECT %1 FROM \"sync_jobs\" WHERE \"id\" = ?;")
                                           .arg(schema::quotedColumnList(schema::syncJobsTable()))
                                           .toStdString();
        SQLite::Statement query(m_connection->database(), sql);
        query.bind(1, static_cast<int64_t>(id));
        if (!query.executeStep())
            return std::nullopt;
        return readJob(query);
    });
}

// Validation comes before the connection is asked for its database, so a rejected companion leaves
// the store untouched.
qint64 JobStore::insertJob(const SyncJobsCompanion& companion)
{
    throwIfInvalid(problemsOf(companion));
    return translatingSqliteErrors([&] { return insertValidJob(m_connection->database(), companion); });
}

void JobStore::setJobsForNewStore(QList<SyncJobsCompanion> jobs)
{
    // Every job is checked before the step is handed over: a bad one throws to this caller and no
    // step is set. insertValidJob relies on this, as it checks nothing itself.
    for (const SyncJobsCompanion& job : jobs)
        throwIfInvalid(problemsOf(job));
    // The lambda owns the list, since it may run after this method has returned.
    m_connection->setCreationStep([jobs = std::move(jobs)](SQLite::Database& db) {
        for (const SyncJobsCompanion& job : jobs)
            insertValidJob(db, job);
    });
}

QString JobStore::filePath() const
{
    return m_connection->filePath();
}

// Writes all columns of the job, not just the changed ones, and clears the snapshot if the folder
// pair became a different one. Returns false when no row has the job's id.
bool JobStore::updateJob(const SyncJob& job)
{
    throwIfInvalid(problemsOf(job));
    const auto values = jobColumnValues(job.data());
    return translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        // Takes the write lock at once, so no other connection can change the folders between the
        // read below and the update.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Has to be read before the update, which overwrites the pair needed for the comparison.
        const std::optional<std::pair<QString, QString>> before = storedFolders(db, job.id());
        SQLite::Statement update(db, updateJobSql());
        // Values 1 to 27 go to the parameters of the same number; value 0, the id, follows as
        // parameter 28 for the WHERE clause.
        for (std::size_t i = 1; i < values.size(); ++i)
            bindValue(update, int(i), values[i]);
        bindValue(update, int(values.size()), values[0]);
        // SQLite counts matched rows, so saving a job with identical values still counts as a
        // change.
        const bool changed = update.exec() > 0;
        // The snapshot describes the files of one folder pair. Other folders
        // would make the next analysis read every file missing from them as
        // deleted; only the direction control's exchange of the two keeps it.
        if (changed && before) {
            // For a job stored with folders A and B, saving B and A keeps the snapshot, while
            // saving A and C deletes it in the same transaction as the update.
            const std::pair<QString, QString> after(job.sourcePath(), job.targetPath());
            const std::pair<QString, QString> exchanged(before->second, before->first);
            if (after != *before && after != exchanged)
                deleteAllSnapshots(db, job.id());
        }
        transaction.commit();
        return changed;
    });
}

// Without a lastSyncTime the stored one stays as it is; it is not set to NULL. Returns false when
// the job does not exist.
bool JobStore::updateJobStatus(qint64 id, JobStatus status, const std::optional<QDateTime>& lastSyncTime)
{
    return translatingSqliteErrors([&] {
        const std::string sql = lastSyncTime
            ? "UPDATE \"sync_jobs\" SET \"status\" = ?, \"last_sync_time\" = ? WHERE \"id\" = ?;"
            : "UPDATE \"sync_jobs\" SET \"status\" = ? WHERE \"id\" = ?;";
        SQLite::Statement update(m_connection->database(), sql);
        int index = 1;
        update.bind(index++, valueName(status).toStdString());
        if (lastSyncTime)
            update.bind(index++, static_cast<int64_t>(storedSeconds(*lastSyncTime)));
        // The id is parameter 3 when a time is written and 2 when not, hence the running index.
        update.bind(index, static_cast<int64_t>(id));
        return update.exec() > 0;
    });
}

// Switches the schedule off only if it is still the one-time schedule with the given cron
// expression. The conditions sit in the UPDATE itself, so a schedule edited in the meantime is
// left active without a separate read. False means that nothing matched: the job is gone, its
// schedule differs or it was already off.
bool JobStore::switchOffSpentSchedule(qint64 id, const QString& cronExpression)
{
    return translatingSqliteErrors([&] {
        SQLite::Statement update(m_connection->database(),
                                 "UPDATE \"sync_jobs\" SET \"is_schedule_active\" = 0 WHERE \"id\" = ?"
                                 " AND \"schedule_type\" = ? AND \"cron_expression\" = ?"
                                 " AND \"is_schedule_active\" = 1;");
        update.bind(1, static_cast<int64_t>(id));
        update.bind(2, valueName(ScheduleType::once).toStdString());
        update.bind(3, cronExpression.toStdString());
        return update.exec() > 0;
    });
}

// An id without a row deletes nothing and is not reported to the caller.
void JobStore::deleteJob(qint64 id)
{
    translatingSqliteErrors([&] {
        SQLite::Statement remove(m_connection->database(), "DELETE FROM \"sync_jobs\" WHERE \"id\" = ?;");
        remove.bind(1, static_cast<int64_t>(id));
        remove.exec();
    });
}

namespace {

// The reading side of bindTextOrNull: NULL comes back as an empty text, so the two cannot be told
// apart after a round trip.
QString textOrEmpty(const SQLite::Column& column)
{
    return column.isNull() ? QString() : QString::fromStdString(column.getString());
}

void bindTextOrNull(SQLite::Statement& statement, int index, const QString& text)
{
    if (text.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, text.toStdString());
}

}  // namespace

// The join returns just the records whose path is one of the job's present folders. A record of a
// folder the job has left may still be in the table until recordFolderVolumes removes it, but it
// is not returned here.
QList<FolderVolume> JobStore::getFolderVolumes(qint64 jobId)
{
    return translatingSqliteErrors([&] {
        SQLite::Statement query(m_connection->database(),
                                "SELECT v.\"folder_path\", v.\"volume_uuid\", v.\"volume_label\", v.\"mount_point\", "
                                "v.\"volume_root\", v.\"path_below\" FROM \"folder_volumes\" v "
                                "JOIN \"sync_jobs\" j ON j.\"id\" = v.\"job_id\" WHERE v.\"job_id\" = ? "
                                "AND v.\"folder_path\" IN (j.\"source_path\", j.\"target_path\") ORDER BY v.\"id\";");
        query.bind(1, static_cast<int64_t>(jobId));
        QList<FolderVolume> volumes;
        while (query.executeStep()) {
            // Columns 1 and 2, the uuid and the label, may be NULL because bindTextOrNull writes
            // them; the other texts are always bound as text.
            volumes.append({QString::fromStdString(query.getColumn(0).getString()), textOrEmpty(query.getColumn(1)),
                            textOrEmpty(query.getColumn(2)), QString::fromStdString(query.getColumn(3).getString()),
                            QString::fromStdString(query.getColumn(4).getString()),
                            QString::fromStdString(query.getColumn(5).getString())});
        }
        return volumes;
    });
}

// Replaces the records of the folders named in the list and drops those of folders the job no
// longer has. For a job with folders A and B, a list holding just A renews A, keeps an earlier
// record of B and removes one of C. Returns false only when the job is gone, and true even if no
// entry of the list matched.
bool JobStore::recordFolderVolumes(qint64 jobId, const QList<FolderVolume>& volumes)
{
    return translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const std::optional<std::pair<QString, QString>> folders = storedFolders(db, jobId);
        if (!folders)
            return false;
        // Checked against the folders in this transaction: a record taken for
        // a path the job has meanwhile left would speak for nothing.
        QList<FolderVolume> kept;
        for (const FolderVolume& volume : volumes) {
            if (volume.folderPath == folders->first || volume.folderPath == folders->second)
                kept.append(volume);
        }
        // Runs even if no volume was kept, so leftovers of earlier folders go in any case.
        SQLite::Statement stale(db, "DELETE FROM \"folder_volumes\" WHERE \"job_id\" = ? "
                                    "AND \"folder_path\" NOT IN (?, ?);");
        stale.bind(1, static_cast<int64_t>(jobId));
        stale.bind(2, folders->first.toStdString());
        stale.bind(3, folders->second.toStdString());
        stale.exec();
        SQLite::Statement replaced(db, "DELETE FROM \"folder_volumes\" WHERE \"job_id\" = ? AND \"folder_path\" = ?;");
        SQLite::Statement insert(db, "INSERT INTO \"folder_volumes\" (\"job_id\", \"folder_path\", \"volume_uuid\", "
                                     "\"volume_label\", \"mount_point\", \"volume_root\", \"path_below\") "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?);");
        // Deleting before inserting leaves one record per folder; if the list names a folder
        // twice, the later entry wins.
        for (const FolderVolume& volume : kept) {
            replaced.bind(1, static_cast<int64_t>(jobId));
            replaced.bind(2, volume.folderPath.toStdString());
            replaced.exec();
            // Both statements serve several rounds and must be reset before they can be bound
            // again.
            replaced.reset();
            insert.bind(1, static_cast<int64_t>(jobId));
            insert.bind(2, volume.folderPath.toStdString());
            bindTextOrNull(insert, 3, volume.uuid);
            bindTextOrNull(insert, 4, volume.label);
            insert.bind(5, volume.mountPoint.toStdString());
            insert.bind(6, volume.volumeRoot.toStdString());
            insert.bind(7, volume.pathBelow.toStdString());
            insert.exec();
            insert.reset();
        }
        transaction.commit();
        return true;
    });
}

// Sets the job's status to error and records the interruption in one transaction, so neither is
// stored without the other. Returns false for a job that no longer exists.
bool JobStore::markRunInterrupted(qint64 jobId)
{
    return translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement update(db, "UPDATE \"sync_jobs\" SET \"status\" = ? WHERE \"id\" = ?;");
        update.bind(1, valueName(JobStatus::error).toStdString());
        update.bind(2, static_cast<int64_t>(jobId));
        // No row matched, so the job is gone; returning here keeps an entry for a missing job out
        // of interrupted_runs.
        if (update.exec() == 0)
            return false;
        // OR REPLACE lets a new mark take the place of an entry it clashes with instead of failing
        // on it.
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO \"interrupted_runs\" (\"job_id\", \"noticed_at\") "
                                     "VALUES (?, ?);");
        insert.bind(1, static_cast<int64_t>(jobId));
        insert.bind(2, static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()));
        insert.exec();
        transaction.commit();
        return true;
    });
}

// A job stays in this list until clearInterruptedRun removes its entry; a later change of its
// status alone does not.
QList<qint64> JobStore::interruptedRuns()
{
    return translatingSqliteErrors([&] {
        SQLite::Statement query(m_connection->database(),
                                "SELECT \"job_id\" FROM \"interrupted_runs\" ORDER BY \"job_id\";");
        QList<qint64> jobIds;
        while (query.executeStep())
            jobIds.append(query.getColumn(0).getInt64());
        return jobIds;
    });
}

// Removes the entry only; the error status set by markRunInterrupted stays until something else
// updates it.
void JobStore::clearInterruptedRun(qint64 jobId)
{
    translatingSqliteErrors([&] {
        SQLite::Statement remove(m_connection->database(), "DELETE FROM \"interrupted_runs\" WHERE \"job_id\" = ?;");
        remove.bind(1, static_cast<int64_t>(jobId));
        remove.exec();
    });
}

QList<FileSnapshot> JobStore::getSnapshotsForJob(qint64 jobId)
{
    return translatingSqliteErrors([&] {
        SQLite::Statement query(m_connection->database(), selectSnapshotsSql());
        query.bind(1, static_cast<int64_t>(jobId));
        QList<FileSnapshot> snapshots;
        // One converter serves all rows of the query, as readSnapshot expects.
        LocalDateTimeConverter localTimes;
        while (query.executeStep())
            snapshots.append(readSnapshot(query, localTimes));
        // A list grown by doubling keeps up to twice the room its rows need,
        // which the analysis would then carry to its end.
        snapshots.squeeze();
        return snapshots;
    });
}

// Reads the same rows as getSnapshotsForJob into a SnapshotTable, without ids and hashes. A first
// query measures the rows so that the table can reserve its room before the second one fills it.
SnapshotTable JobStore::getSnapshotTableForJob(qint64 jobId)
{
    return translatingSqliteErrors([&] {
        SnapshotTable table;
        // The cast makes LENGTH count bytes: for text it would count characters, and "é" is one
        // character but two bytes in UTF-8. COALESCE is needed because SUM over no rows is NULL.
        SQLite::Statement count(m_connection->database(),
                                "SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(\"relative_path\" AS BLOB))), 0) "
                                "FROM \"file_snapshots\" WHERE \"job_id\" = ?;");
        count.bind(1, static_cast<int64_t>(jobId));
        if (count.executeStep())
            table.reserve(count.getColumn(0).getInt64(), count.getColumn(1).getInt64());
        // Row order as getSnapshotsForJob gives it, so a later row of a path wins there and here.
        SQLite::Statement query(m_connection->database(),
                                "SELECT \"relative_path\", \"file_size\", \"last_modified\" FROM \"file_snapshots\" "
                                "WHERE \"job_id\" = ? ORDER BY \"id\";");
        query.bind(1, static_cast<int64_t>(jobId));
        while (query.executeStep()) {
            // The bytes belong to the statement and stay valid only until its next step or reset.
            const SQLite::Column path = query.getColumn(0);
            // Stored seconds become microseconds, so 5 is appended as 5000000;
            // replaceSnapshotTableForJob divides by the same factor.
            table.append(QByteArrayView(static_cast<const char*>(path.getBlob()), path.getBytes()),
                         query.getColumn(1).getInt64(), query.getColumn(2).getInt64() * 1000000);
        }
        // A statement still in the middle of its read holds on to its pages, so it has to be reset
        // before the cache can let go of them.
        query.reset();
        // The pages of a large snapshot would stay cached beside the analysis
        // that reads it; it is read once per run.
        sqlite3_db_release_memory(m_connection->database().getHandle());
        return table;
    });
}

// jobId decides which rows are deleted, while the inserted rows carry their own job id, so the two
// have to agree. An empty list simply clears the snapshot. If an insert fails, the rollback
// restores the old rows.
void JobStore::replaceSnapshotsForJob(qint64 jobId, const QList<FileSnapshotsCompanion>& rows)
{
    throwIfInvalid(problemsOf(rows));
    translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        deleteAllSnapshots(db, jobId);
        insertSnapshots(db, rows);
        transaction.commit();
    });
}

// Replaces the whole snapshot with the table's rows, provided the job still has the analysed
// folders. Any outcome other than written means that the old rows are untouched.
SnapshotWriteOutcome JobStore::replaceSnapshotTableForJob(qint64 jobId, const SnapshotTable& rows,
                                          const std::optional<JobFolders>& analysedFolders)
{
    return translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Checked inside the transaction, so the folders cannot change between the comparison and
        // the commit. Returning here ends the transaction without a commit.
        if (const SnapshotWriteOutcome check = checkAnalysedFolders(db, jobId, analysedFolders);
            check != SnapshotWriteOutcome::written)
            return check;
        deleteAllSnapshots(db, jobId);
        // Names neither id nor hash: SQLite assigns new ids, and the hash column gets its default.
        SQLite::Statement insert(db, insertSnapshotSql(false, false));
        std::string text;
        rows.forEachRow([&](QByteArrayView path, qint64 size, qint64 modifiedUs) {
            insert.bind(1, static_cast<int64_t>(jobId));
            // Text, as every other writer binds it, so lookups by path match.
            text.assign(path.data(), std::size_t(path.size()));
            insert.bindNoCopy(2, text);
            insert.bind(3, static_cast<int64_t>(size));
            // Fractions of a second are cut off: 1500000 microseconds are stored as 1.
            insert.bind(4, static_cast<int64_t>(modifiedUs / 1000000));
            insert.exec();
            insert.reset();
        });
        transaction.commit();
        return SnapshotWriteOutcome::written;
    });
}

// Updates part of a snapshot: rows for removedPaths go, the given rows replace those with the same
// path, and the rest stay. The folder check works as in replaceSnapshotTableForJob.
SnapshotWriteOutcome JobStore::upsertSnapshotsForJob(qint64 jobId, const QList<FileSnapshotsCompanion>& rows,
                                     const QStringList& removedPaths, const std::optional<JobFolders>& analysedFolders)
{
    throwIfInvalid(problemsOf(rows));
    // The paths are gathered before the transaction starts, which shortens the time the write lock
    // is held.
    QStringList writtenPaths;
    writtenPaths.reserve(rows.size());
    for (const FileSnapshotsCompanion& row : rows)
        writtenPaths.append(row.relativePath.value());
    return translatingSqliteErrors([&] {
        SQLite::Database& db = m_connection->database();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (const SnapshotWriteOutcome check = checkAnalysedFolders(db, jobId, analysedFolders);
            check != SnapshotWriteOutcome::written)
            return check;
        // Removals come before the inserts, so a path that is in both lists ends up stored.
        deleteSnapshotPaths(db, jobId, removedPaths);
        // Clears the earlier rows of the paths about to be written, so the insert replaces them
        // and adds no second row beside the old one.
        deleteSnapshotPaths(db, jobId, writtenPaths);
        insertSnapshots(db, rows);
        transaction.commit();
        return SnapshotWriteOutcome::written;
    });
}

// SQLite changes this number when another connection commits to the database, not for this
// connection's own writes. Values can be compared only if they come from the same connection, so
// one noted before a close says nothing after reopening.
qint64 JobStore::dataVersion()
{
    return translatingSqliteErrors([&] {
        SQLite::Statement query(m_connection->database(), "PRAGMA data_version;");
        return query.executeStep() ? qint64(query.getColumn(0).getInt64()) : qint64(0);
    });
}

// The methods here create their statements locally and let them end with the call, so none is left
// open on the connection at this point.
void JobStore::close()
{
    m_connection->close();
}

bool JobStore::isOpen() const
{
    return m_connection->isOpen();
}

}  // namespace corvane
