#include "store/StoreSchema.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace corvane::schema {

namespace {

using enum ColumnConstraint;

constexpr std::array<ColumnDefinition, 28> syncJobsColumns{{
    {"id", "INTEGER", false, nullptr, primaryKey},
    {"name", "TEXT", false, nullptr, none},
    {"source_path", "TEXT", false, nullptr, none},
    {"target_path", "TEXT", false, nullptr, none},
    {"status", "TEXT", false, nullptr, none},
    {"direction", "TEXT", false, nullptr, none},
    {"conflict_rule", "TEXT", false, nullptr, none},
    {"is_reversed_ui", "INTEGER", false, "0", booleanCheck},
    {"is_schedule_active", "INTEGER", false, "0", booleanCheck},
    {"cron_expression", "TEXT", true, nullptr, none},
    {"trigger_on_usb", "INTEGER", false, "0", booleanCheck},
    {"usb_volume_id", "TEXT", true, nullptr, none},
    {"is_real_time_active", "INTEGER", false, "0", booleanCheck},
    {"schedule_type", "TEXT", true, nullptr, none},
    {"schedule_start_time", "TEXT", true, nullptr, none},
    {"schedule_days_of_week", "TEXT", true, nullptr, none},
    {"auto_sync_on_network", "INTEGER", false, "0", booleanCheck},
    {"auto_sync_interval_minutes", "INTEGER", true, nullptr, none},
    {"auto_sync_on_file_changes", "INTEGER", false, "0", booleanCheck},
    {"auto_sync_delay_seconds", "INTEGER", true, nullptr, none},
    {"auto_sync_on_idle", "INTEGER", false, "0", booleanCheck},
    {"auto_sync_on_app_start", "INTEGER", false, "0", booleanCheck},
    {"ignore_one_hour_diff", "INTEGER", false, "0", booleanCheck},
    {"copy_security_attributes", "INTEGER", false, "0", booleanCheck},
    {"copy_locked_files", "INTEGER", false, "0", booleanCheck},
    {"propagate_deletions", "INTEGER", false, "1", booleanCheck},
    {"propagate_modifications", "INTEGER", false, "1", booleanCheck},
    {"last_sync_time", "INTEGER", true, nullptr, none},
}};

constexpr std::array<ColumnDefinition, 6> fileSnapshotsColumns{{
    {"id", "INTEGER", false, nullptr, primaryKey},
    {"job_id", "INTEGER", false, nullptr, jobReference},
    {"relative_path", "TEXT", false, nullptr, none},
    {"file_size", "INTEGER", false, nullptr, none},
    {"last_modified", "INTEGER", false, nullptr, none},
    {"file_hash", "TEXT", true, nullptr, none},
}};

// One row per folder path of a job: which volume held it when the job was
// given it, so that a drive-started run can find the folder again on the
// same volume mounted elsewhere. Keyed by the path, not by the side, so the
// direction control's exchange of the two folders needs no change here.
constexpr std::array<ColumnDefinition, 8> folderVolumesColumns{{
    {"id", "INTEGER", false, nullptr, primaryKey},
    {"job_id", "INTEGER", false, nullptr, jobReference},
    {"folder_path", "TEXT", false, nullptr, none},
    {"volume_uuid", "TEXT", true, nullptr, none},
    {"volume_label", "TEXT", true, nullptr, none},
    {"mount_point", "TEXT", false, nullptr, none},
    {"volume_root", "TEXT", false, "'/'", none},
    {"path_below", "TEXT", false, "''", none},
}};

// One row per job whose run was found cut off (the process ended in the
// middle of it) and that no full run has caught up since. A table of its own
// rather than the job's status: the status is written by every run and shown
// to the person, while this must last, whichever program noticed, until the
// desktop program has run the job again. The job's id is the key (an alias
// of the row id, so no index), which makes marking twice one row.
constexpr std::array<ColumnDefinition, 2> interruptedRunsColumns{{
    {"job_id", "INTEGER", false, nullptr, jobKey},
    {"noticed_at", "INTEGER", false, nullptr, none},  // seconds since the epoch, as last_sync_time
}};

const ColumnDefinition& jobColumnNamed(const char* name)
{
    for (const ColumnDefinition& column : syncJobsColumns) {
        if (std::strcmp(column.name, name) == 0)
            return column;
    }
    throw std::logic_error(std::string("no sync_jobs column named ") + name);
}

QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

}  // namespace

const TableDefinition& syncJobsTable()
{
    static const TableDefinition table{"sync_jobs", syncJobsColumns};
    return table;
}

const TableDefinition& fileSnapshotsTable()
{
    static const TableDefinition table{"file_snapshots", fileSnapshotsColumns};
    return table;
}

const TableDefinition& folderVolumesTable()
{
    static const TableDefinition table{"folder_volumes", folderVolumesColumns};
    return table;
}

const TableDefinition& interruptedRunsTable()
{
    static const TableDefinition table{"interrupted_runs", interruptedRunsColumns};
    return table;
}

QString columnDefinitionText(const ColumnDefinition& column)
{
    QString text = quoted(column.name) + QLatin1Char(' ') + QLatin1String(column.sqlType)
                   + (column.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (column.defaultValue)
        text += QStringLiteral(" DEFAULT ") + QLatin1String(column.defaultValue);
    switch (column.constraint) {
    case none:
        break;
    case primaryKey:
        text += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
        break;
    case booleanCheck:
        text += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoted(column.name));
        break;
    case jobReference:
        text += QStringLiteral(" REFERENCES sync_jobs (id) ON DELETE CASCADE");
        break;
    case jobKey:
        text += QStringLiteral(" PRIMARY KEY REFERENCES sync_jobs (id) ON DELETE CASCADE");
        break;
    }
    return text;
}

QString createTableStatement(const TableDefinition& table)
{
    QStringList definitions;
    for (const ColumnDefinition& column : table.columns)
        definitions.append(columnDefinitionText(column));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);")
        .arg(quoted(table.name), definitions.join(QStringLiteral(", ")));
}

QString addJobColumnStatement(const char* columnName)
{
    return QStringLiteral("ALTER TABLE \"sync_jobs\" ADD COLUMN %1;")
        .arg(columnDefinitionText(jobColumnNamed(columnName)));
}

QList<UpgradeStep> upgradeSteps()
{
    QStringList addedAtFive;
    for (const char* column :
         {"schedule_type", "schedule_start_time", "auto_sync_on_network",
          "auto_sync_interval_minutes", "auto_sync_on_file_changes", "auto_sync_delay_seconds",
          "auto_sync_on_idle", "auto_sync_on_app_start", "ignore_one_hour_diff",
          "copy_security_attributes", "copy_locked_files", "propagate_deletions",
          "propagate_modifications"}) {
        addedAtFive.append(addJobColumnStatement(column));
    }
    return {
        {2, {createTableStatement(fileSnapshotsTable())}},
        {3, {addJobColumnStatement("is_real_time_active")}},
        {5, addedAtFive},
        {6, {addJobColumnStatement("schedule_days_of_week")}},
        {7, {addJobColumnStatement("is_reversed_ui")}},
        {8, {createTableStatement(folderVolumesTable())}},
        {9, {createTableStatement(interruptedRunsTable())}},
    };
}

QStringList creationStatements()
{
    return {createTableStatement(syncJobsTable()), createTableStatement(fileSnapshotsTable()),
            createTableStatement(folderVolumesTable()), createTableStatement(interruptedRunsTable())};
}

QString quotedColumnList(const TableDefinition& table)
{
    QStringList names;
    for (const ColumnDefinition& column : table.columns)
        names.append(quoted(column.name));
    return names.join(QStringLiteral(", "));
}

}  // namespace corvane::schema
