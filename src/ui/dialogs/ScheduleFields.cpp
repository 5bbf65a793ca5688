/*
 * Converts the schedule's fields between text and typed values. The functions share no state:
 * week-day parsing drops bad pieces, parseInterval gives null for text that is no integer, and
 * reading a start time is left to scheduleCron.
 */
#include "ui/dialogs/ScheduleFields.h"

#include "triggers/ScheduleCron.h"

#include <QStringList>

#include <algorithm>

namespace corvane::scheduleFields {

QList<int> parseWeekDays(const std::optional<QString>& text)
{
    QList<int> days;
    for (const QString& piece : text.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int day = piece.trimmed().toInt(&ok);
        // Keeps the text's order and the first of each duplicate: "5, 1,9,5" gives 5, 1.
        if (ok && day >= 1 && day <= 7 && !days.contains(day))
            days.append(day);
    }
    return days;
}

QString formatWeekDays(QList<int> days)
{
    std::sort(days.begin(), days.end());
    // unique removes only neighbouring duplicates, so the sort comes first: 5,1,5 becomes 1,5,5
    // and then 1,5.
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QStringList pieces;
    for (const int day : days)
        pieces.append(QString::number(day));
    return pieces.join(QLatin1Char(','));
}

QString formatStartTime(QTime time)
{
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QTime parseStartTime(const QString& text)
{
    return scheduleCron::parseStartTime(text);
}

std::optional<int> parseInterval(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace corvane::scheduleFields
