#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>

namespace corvane::schema {

// The schema version kept in the file header's user version.
inline constexpr int version = 9;

enum class ColumnConstraint {
    none,
    primaryKey,     // PRIMARY KEY AUTOINCREMENT: ids are never reused
    booleanCheck,   // CHECK ("<column>" IN (0, 1))
    jobReference,   // REFERENCES sync_jobs (id) ON DELETE CASCADE
    jobKey,         // PRIMARY KEY REFERENCES sync_jobs (id) ON DELETE CASCADE: one row per job
};

struct ColumnDefinition {
    const char* name;
    const char* sqlType;
    bool nullable;
    const char* defaultValue;  // nullptr: no DEFAULT clause
    ColumnConstraint constraint;
};

struct TableDefinition {
    const char* name;
    std::span<const ColumnDefinition> columns;
};

const TableDefinition& syncJobsTable();
const TableDefinition& fileSnapshotsTable();
// The volume each folder of a job was on when it was given to the job.
const TableDefinition& folderVolumesTable();
// The jobs whose last run was cut off and not yet caught up.
const TableDefinition& interruptedRunsTable();

// "\"is_reversed_ui\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_reversed_ui\" IN (0, 1))"
QString columnDefinitionText(const ColumnDefinition& column);
// CREATE TABLE IF NOT EXISTS "<table>" (<definitions>);
QString createTableStatement(const TableDefinition& table);
// ALTER TABLE "sync_jobs" ADD COLUMN <definition>; the column must be one of sync_jobs.
QString addJobColumnStatement(const char* columnName);

// One upgrade step: its statements run when the stored version is below
// belowVersion.
struct UpgradeStep {
    int belowVersion;
    QStringList statements;
};

// The steps from version 1 up, in the order they must run.
QList<UpgradeStep> upgradeSteps();

// The statements that give a new (version 0) file every table.
QStringList creationStatements();

// "\"a\", \"b\", ..." — every column of the table, in table order.
QString quotedColumnList(const TableDefinition& table);

}  // namespace corvane::schema
