#pragma once

#include "store/FileSnapshot.h"
#include "store/SyncJob.h"
#include "store/SyncJobsCompanion.h"

#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace SQLite {
class Statement;
}

namespace corvane {

// How record values become column values and back: booleans as 0/1,
// enumerations by name, date-times as whole seconds since the epoch (UTC),
// read back as local date-times.

inline constexpr std::size_t jobColumnCount = 28;

// One column value: SQL NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, qint64, QString>;

// The values of a job in table order.
std::array<SqlValue, jobColumnCount> jobColumnValues(const SyncJobData& job);
// The values of a companion in table order; nullopt where the slot is absent.
std::array<std::optional<SqlValue>, jobColumnCount> companionColumnValues(const SyncJobsCompanion& companion);

void bindValue(SQLite::Statement& statement, int index, const SqlValue& value);

// The current row of a query that selects every column of sync_jobs in table
// order. Throws StoreError when an enumeration column holds a name that names
// no value.
SyncJob readJob(const SQLite::Statement& row);

class LocalDateTimeConverter;

// The current row of a query that selects every column of file_snapshots in
// table order; the converter serves the rows of one query.
FileSnapshot readSnapshot(const SQLite::Statement& row, LocalDateTimeConverter& localTimes);

// Whole seconds since 1970-01-01 00:00 UTC; the fraction is dropped.
qint64 storedSeconds(const QDateTime& value);
// A local date-time at that second.
QDateTime dateTimeFromStored(qint64 seconds);

}  // namespace corvane
