#include "platform/DateTimeClock.h"

namespace corvane {

ClockBasis clockBasisOf(const QDateTime& value)
{
    switch (value.timeSpec()) {
    case Qt::LocalTime: return ClockBasis::local;
    case Qt::UTC: return ClockBasis::utc;
    case Qt::OffsetFromUTC: return ClockBasis::fixedOffset;
    case Qt::TimeZone: return ClockBasis::namedZone;
    }
    return ClockBasis::local;
}

}  // namespace corvane
