/*
 * Translates between job and snapshot records and the columns of their SQLite rows. On the way in,
 * overloaded converters turn each field into a SqlValue, the two array builders line these up in
 * table order, and bindValue hands one to a statement. On the way out, readJob and readSnapshot
 * pick columns by position from a row the caller has already stepped to. Nothing checks at run
 * time that the two directions agree, so the array builders, the index numbers in readJob and the
 * table's column order have to change together.
 */
#include "store/JobRows.h"

#include "platform/Utf8Text.h"
#include "store/EpochSeconds.h"
#include "store/StoreErrors.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace corvane {

namespace {

// These overloads stand ahead of the templates below because a template finds functions for
// built-in types such as qint64 and bool only if they are declared before it.
SqlValue sqlValue(qint64 v) { return v; }
SqlValue sqlValue(int v) { return qint64(v); }
SqlValue sqlValue(bool v) { return qint64(v ? 1 : 0); }
SqlValue sqlValue(const QString& v) { return v; }
SqlValue sqlValue(const QDateTime& v) { return storedSeconds(v); }
template <typename Enum>
    requires std::is_enum_v<Enum>
SqlValue sqlValue(Enum v)
{
    return valueName(v);
}
template <typename T>
SqlValue sqlValue(const std::optional<T>& v)
{
    return v ? sqlValue(*v) : SqlValue();
}

// Keeps two kinds of "nothing" apart: an absent slot gives nullopt, so the column is not named at
// all, while a present slot holding an empty optional gives a SqlValue of SQL NULL, which is
// written.
template <typename T>
std::optional<SqlValue> slotValue(const OptionalField<T>& slot)
{
    return slot.isPresent() ? std::optional<SqlValue>(sqlValue(slot.value())) : std::nullopt;
}

QString textAt(const SQLite::Statement& row, int index)
{
    const SQLite::Column column = row.getColumn(index);
    // The length comes from the column, not from a search for a terminator. A NULL column reads as
    // empty text here, which is why nullable columns go through nullableTextAt.
    return utf8::decode(QByteArrayView(column.getText(), column.getBytes()));
}

std::optional<QString> nullableTextAt(const SQLite::Statement& row, int index)
{
    if (row.isColumnNull(index))
        return std::nullopt;
    return textAt(row, index);
}

bool boolAt(const SQLite::Statement& row, int index)
{
    return row.getColumn(index).getInt64() != 0;
}

std::optional<int> nullableIntAt(const SQLite::Statement& row, int index)
{
    // SQLite reads NULL as the integer 0, so without this test an unset number would look like a
    // real 0.
    if (row.isColumnNull(index))
        return std::nullopt;
    return row.getColumn(index).getInt();
}

// Takes the row id for its message from column 0, so it fits only queries that select the id of
// sync_jobs first.
template <typename Enum>
Enum enumAt(const SQLite::Statement& row, int index, const char* enumName)
{
    const QString name = textAt(row, index);
    if (const std::optional<Enum> value = enumFromName<Enum>(name))
        return *value;
    // The last three texts go in through a single arg call, which replaces their markers in one
    // pass; a stored name that itself contains "%4" is thus shown as it is.
    throw StoreError(QStringLiteral("sync_jobs row with id %1: column \"%2\" holds \"%3\", which "
                                    "names no value of %4")
                         .arg(row.getColumn(0).getInt64())
                         .arg(QString::fromUtf8(row.getColumnName(index)), name,
                              QLatin1String(enumName)));
}

}  // namespace

// Integer division cuts toward zero: 1999 ms gives 1, and -1500 ms gives -1.
qint64 storedSeconds(const QDateTime& value)
{
    return value.toMSecsSinceEpoch() / 1000;
}

QDateTime dateTimeFromStored(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

// Entry i belongs to column i of the table. A missing entry would still compile: the array would
// fill its tail with SQL NULL and the later values would move to the wrong columns.
std::array<SqlValue, jobColumnCount> jobColumnValues(const SyncJobData& d)
{
    return {
        sqlValue(d.id),
        sqlValue(d.name),
        sqlValue(d.sourcePath),
        sqlValue(d.targetPath),
        sqlValue(d.status),
        sqlValue(d.direction),
        sqlValue(d.conflictRule),
        sqlValue(d.isReversedUi),
        sqlValue(d.isScheduleActive),
        sqlValue(d.cronExpression),
        sqlValue(d.triggerOnUsb),
        sqlValue(d.usbVolumeId),
        sqlValue(d.isRealTimeActive),
        sqlValue(d.scheduleType),
        sqlValue(d.scheduleStartTime),
        sqlValue(d.scheduleDaysOfWeek),
        sqlValue(d.autoSyncOnNetwork),
        sqlValue(d.autoSyncIntervalMinutes),
        sqlValue(d.autoSyncOnFileChanges),
        sqlValue(d.autoSyncDelaySeconds),
        sqlValue(d.autoSyncOnIdle),
        sqlValue(d.autoSyncOnAppStart),
        sqlValue(d.ignoreOneHourDiff),
        sqlValue(d.copySecurityAttributes),
        sqlValue(d.copyLockedFiles),
        sqlValue(d.propagateDeletions),
        sqlValue(d.propagateModifications),
        sqlValue(d.lastSyncTime),
    };
}

// Must keep the same order as jobColumnValues, since insertValidJob takes the column name for
// entry i from the table definition.
std::array<std::optional<SqlValue>, jobColumnCount> companionColumnValues(const SyncJobsCompanion& c)
{
    return {
        slotValue(c.id),
        slotValue(c.name),
        slotValue(c.sourcePath),
        slotValue(c.targetPath),
        slotValue(c.status),
        slotValue(c.direction),
        slotValue(c.conflictRule),
        slotValue(c.isReversedUi),
        slotValue(c.isScheduleActive),
        slotValue(c.cronExpression),
        slotValue(c.triggerOnUsb),
        slotValue(c.usbVolumeId),
        slotValue(c.isRealTimeActive),
        slotValue(c.scheduleType),
        slotValue(c.scheduleStartTime),
        slotValue(c.scheduleDaysOfWeek),
        slotValue(c.autoSyncOnNetwork),
        slotValue(c.autoSyncIntervalMinutes),
        slotValue(c.autoSyncOnFileChanges),
        slotValue(c.autoSyncDelaySeconds),
        slotValue(c.autoSyncOnIdle),
        slotValue(c.autoSyncOnAppStart),
        slotValue(c.ignoreOneHourDiff),
        slotValue(c.copySecurityAttributes),
        slotValue(c.copyLockedFiles),
        slotValue(c.propagateDeletions),
        slotValue(c.propagateModifications),
        slotValue(c.lastSyncTime),
    };
}

// The index counts from 1, as SQLite numbers parameters. The text overload copies its argument, so
// the temporary string may end with the statement.
void bindValue(SQLite::Statement& statement, int index, const SqlValue& value)
{
    if (const auto* integer = std::get_if<qint64>(&value))
        statement.bind(index, static_cast<int64_t>(*integer));
    else if (const auto* text = std::get_if<QString>(&value))
        statement.bind(index, text->toStdString());
    else
        statement.bind(index);
}

// The index of each field equals its position in jobColumnValues, from id at 0 to lastSyncTime at
// 27.
SyncJob readJob(const SQLite::Statement& row)
{
    SyncJobData d;
    d.id = row.getColumn(0).getInt64();
    d.name = textAt(row, 1);
    d.sourcePath = textAt(row, 2);
    d.targetPath = textAt(row, 3);
    d.status = enumAt<JobStatus>(row, 4, "JobStatus");
    d.direction = enumAt<SyncDirection>(row, 5, "SyncDirection");
    d.conflictRule = enumAt<ConflictRule>(row, 6, "ConflictRule");
    d.isReversedUi = boolAt(row, 7);
    d.isScheduleActive = boolAt(row, 8);
    d.cronExpression = nullableTextAt(row, 9);
    d.triggerOnUsb = boolAt(row, 10);
    d.usbVolumeId = nullableTextAt(row, 11);
    d.isRealTimeActive = boolAt(row, 12);
    // A NULL schedule type leaves the field unset instead of being looked up as a name by enumAt.
    if (!row.isColumnNull(13))
        d.scheduleType = enumAt<ScheduleType>(row, 13, "ScheduleType");
    d.scheduleStartTime = nullableTextAt(row, 14);
    d.scheduleDaysOfWeek = nullableTextAt(row, 15);
    d.autoSyncOnNetwork = boolAt(row, 16);
    d.autoSyncIntervalMinutes = nullableIntAt(row, 17);
    d.autoSyncOnFileChanges = boolAt(row, 18);
    d.autoSyncDelaySeconds = nullableIntAt(row, 19);
    d.autoSyncOnIdle = boolAt(row, 20);
    d.autoSyncOnAppStart = boolAt(row, 21);
    d.ignoreOneHourDiff = boolAt(row, 22);
    d.copySecurityAttributes = boolAt(row, 23);
    d.copyLockedFiles = boolAt(row, 24);
    d.propagateDeletions = boolAt(row, 25);
    d.propagateModifications = boolAt(row, 26);
    if (!row.isColumnNull(27))
        d.lastSyncTime = dateTimeFromStored(row.getColumn(27).getInt64());
    return SyncJob(std::move(d));
}

// The caller passes one converter for all rows of its query; the stored seconds in column 4 become
// local time through it.
FileSnapshot readSnapshot(const SQLite::Statement& row, LocalDateTimeConverter& localTimes)
{
    FileSnapshot s;
    s.id = row.getColumn(0).getInt64();
    s.jobId = row.getColumn(1).getInt64();
    s.relativePath = textAt(row, 2);
    s.fileSize = row.getColumn(3).getInt64();
    s.lastModified = localTimes.at(row.getColumn(4).getInt64());
    s.fileHash = nullableTextAt(row, 5);
    return s;
}

}  // namespace corvane
