#include "store/EpochSeconds.h"

#include "platform/DateTimeClock.h"

namespace corvane {

namespace {

constexpr qint64 msPerHour = 3600 * 1000;
constexpr qint64 msPerDay = 24 * msPerHour;
// UTC offsets lie within -12 and +14 hours; 15 keeps every instant that can
// show a local time of the day inside the sampled window.
constexpr qint64 marginMs = 15 * msPerHour;
constexpr qint64 epochJulianDay = 2440588;  // 1970-01-01

qint64 localOffsetMsAt(qint64 utcMs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

}  // namespace

qint64 EpochSecondsConverter::seconds(const QDateTime& value)
{
    if (!value.isValid() || !isLocalClock(value))
        return value.toMSecsSinceEpoch() / 1000;
    const qint64 localDay = value.date().toJulianDay() - epochJulianDay;
    const std::optional<qint64> offset = steadyOffsetMs(localDay);
    if (!offset)
        return value.toMSecsSinceEpoch() / 1000;
    const qint64 localMs = localDay * msPerDay + value.time().msecsSinceStartOfDay();
    return (localMs - *offset) / 1000;
}

std::optional<qint64> EpochSecondsConverter::steadyOffsetMs(qint64 localDay)
{
    const auto known = m_offsetByLocalDay.constFind(localDay);
    if (known != m_offsetByLocalDay.cend())
        return *known;
    // Three samples across the window: an offset that changes and changes
    // back within 2 days would be missed, which no time zone does.
    const qint64 midnight = localDay * msPerDay;
    const qint64 first = localOffsetMsAt(midnight - marginMs);
    std::optional<qint64> offset;
    if (localOffsetMsAt(midnight + msPerDay / 2) == first && localOffsetMsAt(midnight + msPerDay + marginMs) == first)
        offset = first;
    m_offsetByLocalDay.insert(localDay, offset);
    return offset;
}

QDateTime LocalDateTimeConverter::at(qint64 seconds)
{
    const auto known = m_known.constFind(seconds);
    if (known != m_known.cend())
        return *known;
    if (m_known.size() >= m_capacity)
        m_known.clear();
    const QDateTime value = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    m_known.insert(seconds, value);
    return value;
}

}  // namespace corvane
