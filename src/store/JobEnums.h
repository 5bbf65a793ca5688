#pragma once

#include <QString>

#include <optional>

namespace corvane {

enum class JobStatus { idle, syncing, synced, error };
enum class SyncDirection { oneWay, biDirectional };
enum class ConflictRule { overwriteAlways, skipIfExists, compareTimestamp };
enum class ScheduleType { daily, weekly, monthly, once, startup, login, idle };

// The value's name as stored ("idle", "oneWay", ...).
QString valueName(JobStatus value);
QString valueName(SyncDirection value);
QString valueName(ConflictRule value);
QString valueName(ScheduleType value);

// "JobStatus.idle", ...
QString textForm(JobStatus value);
QString textForm(SyncDirection value);
QString textForm(ConflictRule value);
QString textForm(ScheduleType value);

// The value of a stored name; nullopt when the name names no value.
template <typename Enum>
std::optional<Enum> enumFromName(const QString& name);

template <> std::optional<JobStatus> enumFromName<JobStatus>(const QString& name);
template <> std::optional<SyncDirection> enumFromName<SyncDirection>(const QString& name);
template <> std::optional<ConflictRule> enumFromName<ConflictRule>(const QString& name);
template <> std::optional<ScheduleType> enumFromName<ScheduleType>(const QString& name);

}  // namespace corvane
