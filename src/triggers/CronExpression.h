#pragma once

#include <QDateTime>
#include <QString>

#include <bitset>
#include <stdexcept>

namespace corvane {

// Raised by CronExpression::parse; the text names the offending field.
class CronParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parsed five- or six-field cron expression (six fields put seconds
// first). Every field holds the set of values it accepts; a moment matches
// when all present fields accept it (day of month and day of week are both
// required, not either). Day of week 7 is folded into 0, both Sunday.
class CronExpression {
public:
    // Splits at runs of white space; pieces beyond the sixth are ignored.
    // Values outside a field's range are dropped, but a field left with no
    // value at all is refused: it could never match.
    static CronExpression parse(const QString& text);

    bool hasSeconds() const { return m_hasSeconds; }
    // Whether the minute or hour field is a wildcard or a step: such an
    // entry follows real elapsed time across clock changes, while a
    // fixed-time entry is caught up after a jump forward and not repeated
    // after a jump back.
    bool followsElapsedTime() const { return m_followsElapsedTime; }

    // `wallClock` is read by its fields (date and time of day) only.
    bool matches(const QDateTime& wallClock) const;
    // The same for a moment counted in seconds of local wall-clock time
    // since 1970-01-01 00:00:00 (UTC seconds plus the zone's offset).
    bool matchesLocalSeconds(qint64 localSeconds) const;

    bool operator==(const CronExpression& other) const = default;

    std::bitset<60> seconds() const { return m_seconds; }
    std::bitset<60> minutes() const { return m_minutes; }
    std::bitset<24> hours() const { return m_hours; }
    std::bitset<32> daysOfMonth() const { return m_daysOfMonth; }
    std::bitset<13> months() const { return m_months; }
    std::bitset<7> daysOfWeek() const { return m_daysOfWeek; }

private:
    bool m_hasSeconds = false;
    bool m_followsElapsedTime = false;
    std::bitset<60> m_seconds;
    std::bitset<60> m_minutes;
    std::bitset<24> m_hours;
    std::bitset<32> m_daysOfMonth;
    std::bitset<13> m_months;
    std::bitset<7> m_daysOfWeek;
};

}  // namespace corvane
