#pragma once

#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace corvane::scheduleFields {

// The week days of `scheduleDaysOfWeek` ("1,3,5"); null and "" give none.
// Pieces that spell no day number 1 to 7 are dropped.
QList<int> parseWeekDays(const std::optional<QString>& text);
// Ascending, joined by "," with no spaces, each day once; none gives "".
QString formatWeekDays(QList<int> days);

// "HH:mm", two digits each (7:05 gives "07:05").
QString formatStartTime(QTime time);
// The shown start time as a time; an unreadable text gives 21:00, the time
// shown while none is stored.
QTime parseStartTime(const QString& text);

// The integer the interval field's text spells, or null when it spells none.
std::optional<int> parseInterval(const QString& text);

}  // namespace corvane::scheduleFields
