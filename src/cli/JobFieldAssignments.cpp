/*
 * Turns the FIELD=VALUE words of the set command into a list of edits and applies them to a copy
 * of a job. parse checks each word by itself through editFor, which returns a function holding the
 * converted value, and then refuses combinations that contradict each other. applyTo runs those
 * functions in order, lets the schedule fields write the cron expression, and checks that the
 * resulting schedule is complete. Splitting the work this way lets CliRunner refuse bad input
 * before it looks up the job. Nothing is stored here: the caller passes the edited job on.
 */
#include "cli/JobFieldAssignments.h"

#include "cli/CliCommand.h"
#include "triggers/ScheduleCron.h"

#include <QDateTime>

#include <QRegularExpression>

#include <algorithm>

namespace corvane::cli {

namespace {

using Edit = std::function<SyncJob(const SyncJob&)>;

// The match is exact, so "True", "1" and "yes" give nullopt and are reported as invalid.
std::optional<bool> parseBool(const QString& text)
{
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The word null stands for no value and differs from empty text: "scheduleDaysOfWeek=null" clears
// the field, while "scheduleDaysOfWeek=" sets it to an empty list of days.
bool isNull(const QString& text) { return text == QLatin1String("null"); }

// The edit for one field, or nullopt with the reason when the value does not fit it.
std::optional<Edit> editFor(const QString& field, const QString& value, QString* error)
{
    using Changes = SyncJob::Changes;
    // The three texts are passed to one arg call, which fills them in a single pass; with chained
    // calls a value containing "%2" would itself be replaced.
    auto bad = [&](const QString& expected) -> std::optional<Edit> {
        *error = QStringLiteral("invalid value '%1' for %2: expected %3").arg(value, field, expected);
        return std::nullopt;
    };

    // Each name is paired with a pointer to its member in Changes, so one loop serves all these
    // fields. The two real-time names are handled apart, because they do not map to a single
    // member.
    const QList<QPair<QString, std::optional<bool> Changes::*>> booleans = {
        {QStringLiteral("isScheduleActive"), &Changes::isScheduleActive},
        {QStringLiteral("autoSyncOnNetwork"), &Changes::autoSyncOnNetwork},
        {QStringLiteral("autoSyncOnIdle"), &Changes::autoSyncOnIdle},
        {QStringLiteral("autoSyncOnAppStart"), &Changes::autoSyncOnAppStart},
        {QStringLiteral("ignoreOneHourDiff"), &Changes::ignoreOneHourDiff},
        {QStringLiteral("copySecurityAttributes"), &Changes::copySecurityAttributes},
        {QStringLiteral("copyLockedFiles"), &Changes::copyLockedFiles},
        {QStringLiteral("propagateDeletions"), &Changes::propagateDeletions},
        {QStringLiteral("propagateModifications"), &Changes::propagateModifications},
    };
    for (const auto& [name, member] : booleans) {
        if (field != name)
            continue;
        const std::optional<bool> flag = parseBool(value);
        if (!flag)
            return bad(QStringLiteral("true or false"));
        // The member pointer and the flag are captured by value, since the edit runs in applyTo,
        // long after this call has returned.
        return Edit([member, on = *flag](const SyncJob& job) {
            Changes changes;
            changes.*member = on;
            return job.copyWith(changes);
        });
    }

    // If both names are given with different values, the later one decides:
    // "autoSyncOnFileChanges=true isRealTimeActive=false" ends with real time off.
    if (field == QLatin1String("autoSyncOnFileChanges") || field == QLatin1String("isRealTimeActive")) {
        const std::optional<bool> flag = parseBool(value);
        if (!flag)
            return bad(QStringLiteral("true or false"));
        // One switch on the screen: either name sets both fields.
        return Edit([on = *flag](const SyncJob& job) { return job.withRealTime(on); });
    }
    if (field == QLatin1String("name")) {
        // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
        // counts as two of the 100.
        if (value.isEmpty() || value.size() > 100)
            return bad(QStringLiteral("a name of 1 to 100 characters"));
        return Edit([value](const SyncJob& job) { return job.copyWith({.name = value}); });
    }
    if (field == QLatin1String("sourcePath") || field == QLatin1String("targetPath")) {
        if (value.isEmpty())
            return bad(QStringLiteral("a folder"));
        // Resolved now, against the folder the command is run from, so the edit already carries
        // the final path.
        const QString folder = absoluteFolder(value);
        if (field == QLatin1String("sourcePath"))
            return Edit([folder](const SyncJob& job) { return job.copyWith({.sourcePath = folder}); });
        return Edit([folder](const SyncJob& job) { return job.copyWith({.targetPath = folder}); });
    }
    // The direction alone: exchanging the two folders stays a screen action.
    if (field == QLatin1String("direction")) {
        const std::optional<SyncDirection> direction = enumFromName<SyncDirection>(value);
        if (!direction)
            return bad(QStringLiteral("oneWay or biDirectional"));
        return Edit([direction = *direction](const SyncJob& job) { return job.copyWith({.direction = direction}); });
    }
    if (field == QLatin1String("conflictRule")) {
        const std::optional<ConflictRule> rule = enumFromName<ConflictRule>(value);
        if (!rule)
            return bad(QStringLiteral("compareTimestamp, overwriteAlways or skipIfExists"));
        return Edit([rule = *rule](const SyncJob& job) { return job.copyWith({.conflictRule = rule}); });
    }
    if (field == QLatin1String("scheduleType")) {
        std::optional<ScheduleType> type;
        if (!isNull(value)) {
            type = enumFromName<ScheduleType>(value);
            if (!type)
                return bad(QStringLiteral("daily, weekly, monthly, once, startup, login, idle or null"));
        }
        // The inner braces mark the field as given, so an empty type is written as null instead of
        // being taken as no change. The other fields that accept null are passed the same way.
        return Edit([type](const SyncJob& job) { return job.copyWith({.scheduleType = {type}}); });
    }
    if (field == QLatin1String("scheduleStartTime")) {
        std::optional<QString> time;
        if (!isNull(value)) {
            // Both digits of the hour are required: 09:30 and 23:59 pass, 9:30 and 24:00 do not.
            static const QRegularExpression pattern(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
            if (!pattern.match(value).hasMatch())
                return bad(QStringLiteral("HH:MM (24-hour clock) or null"));
            time = value;
        }
        return Edit([time](const SyncJob& job) { return job.copyWith({.scheduleStartTime = {time}}); });
    }
    if (field == QLatin1String("scheduleDaysOfWeek")) {
        std::optional<QString> days;
        if (!isNull(value)) {
            QList<int> numbers;
            // Empty pieces are skipped, so "1,,3" reads as 1 and 3, and an empty value leaves no
            // numbers and is stored as empty text rather than null.
            for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int day = piece.toInt(&ok);
                if (!ok || day < 1 || day > 7)
                    return bad(QStringLiteral("day numbers 1 to 7 joined by commas, empty, or null"));
                // Repeated days are kept once: "5,1,5" collects 5 and 1, and after sorting is
                // stored as "1,5".
                if (!numbers.contains(day))
                    numbers.append(day);
            }
            // Stored ascending, joined by "," with no spaces, as the day chips store them.
            std::sort(numbers.begin(), numbers.end());
            QStringList texts;
            for (int day : numbers)
                texts.append(QString::number(day));
            days = texts.join(QLatin1Char(','));
        }
        return Edit([days](const SyncJob& job) { return job.copyWith({.scheduleDaysOfWeek = {days}}); });
    }
    if (field == QLatin1String("cronExpression")) {
        std::optional<QString> expression;
        if (!isNull(value)) {
            // The scheduler's own parser decides, with its own words.
            if (const std::optional<QString> fault = scheduleCron::expressionError(value)) {
                *error = QStringLiteral("invalid value '%1' for cronExpression: %2").arg(value, *fault);
                return std::nullopt;
            }
            expression = value.trimmed();
        }
        // Typed by hand: the schedule fields no longer say when the job runs.
        return Edit([expression](const SyncJob& job) {
            // The type is cleared first so that the job does not keep a schedule type beside an
            // expression that no longer comes from it.
            return scheduleCron::withCronExpression(job.copyWith({.scheduleType = {std::optional<ScheduleType>()}}),
                                                    expression);
        });
    }
    if (field == QLatin1String("autoSyncIntervalMinutes")) {
        std::optional<int> minutes;
        if (!isNull(value)) {
            bool ok = false;
            minutes = value.toInt(&ok);
            // Tested before the range, because a failed conversion yields 0 and would otherwise be
            // reported as an interval that is too short. "1.5", empty text and numbers too large
            // for an int end here.
            if (!ok)
                return bad(QStringLiteral("a whole number of minutes or null"));
            // The interval source never runs a job more often than once a minute.
            if (*minutes < 1) {
                *error = QStringLiteral("valor no válido '%1' para autoSyncIntervalMinutes: el intervalo debe ser de "
                                        "al menos 1 minuto")
                             .arg(value);
                return std::nullopt;
            }
        }
        return Edit([minutes](const SyncJob& job) { return job.copyWith({.autoSyncIntervalMinutes = {minutes}}); });
    }
    *error = QStringLiteral("unknown field '%1'").arg(field);
    // Field names are compared exactly, so "Name" or "sourcepath" is unknown too.
    return std::nullopt;
}

}  // namespace

// All or nothing: the first bad word ends the parse with its reason in error, and no edits are
// returned.
std::optional<JobFieldAssignments> JobFieldAssignments::parse(const QStringList& assignments, QString* error)
{
    JobFieldAssignments parsed;
    for (const QString& assignment : assignments) {
        // The split is at the first "=", so a value may contain more of them: "name=a=b" sets the
        // name to "a=b".
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        // -1 means there is no "=", and 0 means that nothing stands before it.
        if (equals <= 0) {
            *error = QStringLiteral("'%1' is not FIELD=VALUE").arg(assignment);
            return std::nullopt;
        }
        const std::optional<Edit> edit = editFor(assignment.left(equals), assignment.mid(equals + 1), error);
        if (!edit)
            return std::nullopt;
        // Repeated fields are not refused. Both edits are kept and the later one overwrites the
        // earlier.
        parsed.m_edits.append(*edit);
        const QString name = assignment.left(equals);
        // Noted by name here, because an edit is a plain function and can no longer tell which
        // field it sets.
        if (name == QLatin1String("cronExpression"))
            parsed.m_setsExpression = true;
        if (name == QLatin1String("scheduleType") || name == QLatin1String("scheduleStartTime")
            || name == QLatin1String("scheduleDaysOfWeek"))
            parsed.m_setsScheduleFields = true;
    }
    // Checked after the loop, so the order of the words does not matter. The values do not matter
    // either: "cronExpression=null scheduleType=daily" is refused as well.
    if (parsed.m_setsExpression && parsed.m_setsScheduleFields) {
        *error = QStringLiteral("cronExpression cannot be set together with scheduleType, scheduleStartTime or "
                                "scheduleDaysOfWeek: the fields write the expression themselves");
        return std::nullopt;
    }
    return parsed;
}

std::optional<SyncJob> JobFieldAssignments::applyTo(const SyncJob& job, QString* error) const
{
    // The edits work on a copy, so the caller's job stays as it was when a check below fails.
    SyncJob edited = job;
    for (const Edit& edit : m_edits)
        edited = edit(edited);
    // As the settings dialog saves: the schedule fields write the expression.
    edited = scheduleCron::applyScheduleFields(edited, QDateTime::currentDateTime());
    // Judges the finished job, not the words given: "isScheduleActive=true" alone fails on a
    // weekly job without days, while "scheduleType=weekly" passes as long as the schedule is
    // inactive. Null and empty days count the same.
    const bool weeklyWithoutDays = edited.isScheduleActive() && edited.scheduleType() == ScheduleType::weekly
        && edited.scheduleDaysOfWeek().value_or(QString()).isEmpty();
    if (weeklyWithoutDays) {
        *error = QStringLiteral("Debe seleccionar al menos un día de la semana.");
        return std::nullopt;
    }
    // Comes after the weekly check, so a weekly schedule without days gets the message that names
    // the days instead of this general one.
    if (scheduleCron::lacksItsExpression(edited)) {
        *error = QStringLiteral("La programación activa necesita una hora de inicio (scheduleType y "
                                "scheduleStartTime) o una expresión cron válida (cronExpression).");
        return std::nullopt;
    }
    return edited;
}

}  // namespace corvane::cli
