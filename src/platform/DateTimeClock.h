#pragma once

#include <QDateTime>

namespace corvane {

// What a date-time's fields are read against: the local clock of the
// machine, UTC, a fixed offset from UTC, or a named time zone. Two values of
// the same instant on different bases are different values to the records.
enum class ClockBasis { local, utc, fixedOffset, namedZone };

ClockBasis clockBasisOf(const QDateTime& value);

inline bool isLocalClock(const QDateTime& value)
{
    return clockBasisOf(value) == ClockBasis::local;
}

}  // namespace corvane
