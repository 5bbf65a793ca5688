/*
 * Converts the job enums to and from the names the store keeps. One table per enum serves both
 * directions: nameAt reads it by the enum's numeric value, and valueNamed searches it for a text
 * and turns the position found back into the enum. The two agree only while each table follows the
 * order of its enum's values.
 */
#include "store/JobEnums.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

// Names in position order: the stored text of each value, and the only texts a
// stored row may hold.
constexpr std::array<const char*, 4> jobStatusNames{"idle", "syncing", "synced", "error"};
constexpr std::array<const char*, 2> syncDirectionNames{"oneWay", "biDirectional"};
constexpr std::array<const char*, 3> conflictRuleNames{"overwriteAlways", "skipIfExists",
                                                       "compareTimestamp"};
constexpr std::array<const char*, 7> scheduleTypeNames{"daily", "weekly", "monthly", "once",
                                                       "startup", "login", "idle"};

template <typename Enum, std::size_t N>
QString nameAt(const std::array<const char*, N>& names, Enum value)
{
    // at() checks the range, so a value outside the table throws std::out_of_range instead of
    // reading past its end.
    return QString::fromLatin1(names.at(static_cast<std::size_t>(value)));
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueNamed(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive: "synced" is found at i = 2 and becomes
        // JobStatus(2), while "Synced" or an empty text falls through to nullopt.
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

QString valueName(JobStatus value) { return nameAt(jobStatusNames, value); }
QString valueName(SyncDirection value) { return nameAt(syncDirectionNames, value); }
QString valueName(ConflictRule value) { return nameAt(conflictRuleNames, value); }
QString valueName(ScheduleType value) { return nameAt(scheduleTypeNames, value); }

QString textForm(JobStatus value) { return QStringLiteral("JobStatus.") + valueName(value); }
QString textForm(SyncDirection value) { return QStringLiteral("SyncDirection.") + valueName(value); }
QString textForm(ConflictRule value) { return QStringLiteral("ConflictRule.") + valueName(value); }
QString textForm(ScheduleType value) { return QStringLiteral("ScheduleType.") + valueName(value); }

template <>
std::optional<JobStatus> enumFromName<JobStatus>(const QString& name)
{
    return valueNamed<JobStatus>(jobStatusNames, name);
}

template <>
std::optional<SyncDirection> enumFromName<SyncDirection>(const QString& name)
{
    return valueNamed<SyncDirection>(syncDirectionNames, name);
}

template <>
std::optional<ConflictRule> enumFromName<ConflictRule>(const QString& name)
{
    return valueNamed<ConflictRule>(conflictRuleNames, name);
}

// The caller's template argument picks the table, so "idle" gives position 6 here but position 0
// for JobStatus.
template <>
std::optional<ScheduleType> enumFromName<ScheduleType>(const QString& name)
{
    return valueNamed<ScheduleType>(scheduleTypeNames, name);
}

}  // namespace corvane
