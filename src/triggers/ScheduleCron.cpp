/*
 * Turns a job's schedule fields into a cron expression and checks expressions typed by hand. The
 * start time gives minute and hour, and the schedule type decides the remaining fields; without a
 * type the stored expression passes through untouched. The result goes into a copy of the job, so
 * the caller's record stays as it was. No state is kept between calls, and the present moment
 * comes in as an argument.
 */
#include "triggers/ScheduleCron.h"

#include "triggers/CronExpression.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <algorithm>

namespace corvane::scheduleCron {

namespace {

QTime startTimeOf(const SyncJob& job)
{
    return parseStartTime(job.scheduleStartTime().value_or(QString()));
}

// Cron's day-of-week numbers for the stored days (1 Monday .. 7 Sunday),
// ascending; Sunday is cron's 0.
QString cronWeekDays(const std::optional<QString>& stored)
{
    QList<int> days;
    for (const QString& piece : stored.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int day = piece.trimmed().toInt(&ok);
        if (ok && day >= 1 && day <= 7) {
            // The remainder turns 7 into 0 and leaves 1 to 6 alone: "7,3,1,3" ends as "0,1,3" once
            // the repeated 3 is skipped and the list sorted.
            const int cronDay = day % 7;
            if (!days.contains(cronDay))
                days.append(cronDay);
        }
    }
    std::sort(days.begin(), days.end());
    QStringList pieces;
    for (const int day : days)
        pieces.append(QString::number(day));
    return pieces.join(QLatin1Char(','));
}

// The day of a stored monthly expression ("M H D * *"), if it is one.
std::optional<int> monthlyDayOf(const std::optional<QString>& expression)
{
    // The two literal stars keep other kinds out: a weekly "0 21 * * 1" has no day number and a
    // once "0 21 5 3 *" names a month, so neither lends its day to a monthly schedule.
    static const QRegularExpression monthly(QStringLiteral("^\\d{1,2} \\d{1,2} (\\d{1,2}) \\* \\*$"));
    const QRegularExpressionMatch match = monthly.match(expression.value_or(QString()).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int day = match.captured(1).toInt();
    if (day < 1 || day > 28)
        return std::nullopt;
    return day;
}

}  // namespace

QTime parseStartTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool hourOk = false;
        bool minuteOk = false;
        const QTime time(parts[0].trimmed().toInt(&hourOk), parts[1].trimmed().toInt(&minuteOk));
        // toInt gives 0 on failure, so without the two flags "ab:30" would pass as 00:30. isValid
        // turns away ranges such as 24:00.
        if (hourOk && minuteOk && time.isValid())
            return time;
    }
    return QTime(21, 0);
}

std::optional<QString> expressionFor(const SyncJob& job, const QDateTime& now)
{
    if (!job.scheduleType())
        return job.cronExpression();
    const QTime time = startTimeOf(job);
    const QString minuteHour = QStringLiteral("%1 %2").arg(time.minute()).arg(time.hour());
    switch (*job.scheduleType()) {
    case ScheduleType::daily:
        return minuteHour + QStringLiteral(" * * *");
    case ScheduleType::weekly: {
        const QString days = cronWeekDays(job.scheduleDaysOfWeek());
        if (days.isEmpty())
            return std::nullopt;
        return minuteHour + QStringLiteral(" * * ") + days;
    }
    case ScheduleType::monthly: {
        // A day read back from the expression wins over today's: saving "0 21 5 * *" again on the
        // 20th keeps 5. With none to read back, a first save on the 31st gives 28.
        const int day = monthlyDayOf(job.cronExpression()).value_or(std::min(now.date().day(), 28));
        return minuteHour + QStringLiteral(" %1 * *").arg(day);
    }
    case ScheduleType::once: {
        // Strictly later than the present minute: a time that is now or past
        // today comes tomorrow.
        QDateTime next(now.date(), time);
        // With a start time of 21:00, saving at 21:00:30 on 31 January moves on a day and gives "0
        // 21 1 2 *".
        if (next <= now)
            next = next.addDays(1);
        return minuteHour + QStringLiteral(" %1 %2 *").arg(next.date().day()).arg(next.date().month());
    }
    case ScheduleType::startup:
    case ScheduleType::login:
    case ScheduleType::idle:
        return std::nullopt;
    }
    return std::nullopt;
}

SyncJob applyScheduleFields(const SyncJob& job, const QDateTime& now)
{
    if (!job.scheduleType())
        return job;
    return withCronExpression(job, expressionFor(job, now));
}

SyncJob withCronExpression(const SyncJob& job, std::optional<QString> expression)
{
    SyncJobData data = job.data();
    data.cronExpression = std::move(expression);
    return SyncJob(std::move(data));
}

bool lacksItsExpression(const SyncJob& job)
{
    if (!job.isScheduleActive())
        return false;
    const std::optional<ScheduleType> type = job.scheduleType();
    if (type == ScheduleType::startup || type == ScheduleType::login || type == ScheduleType::idle)
        return false;
    // Presence is tested first, because the parser needs an expression to read.
    return !job.cronExpression() || expressionError(*job.cronExpression()).has_value();
}

std::optional<QString> expressionError(const QString& text)
{
    try {
        // The parsed value is dropped; what counts is whether parse throws. Exceptions other than
        // CronParseError go on to the caller.
        CronExpression::parse(text);
        return std::nullopt;
    } catch (const CronParseError& error) {
        return QString::fromUtf8(error.what());
    }
}

}  // namespace corvane::scheduleCron
