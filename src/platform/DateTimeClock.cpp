#include "platform/DateTimeClock.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

namespace corvane {

ClockBasis clockBasisOf(const QDateTime& value)
{
    // Qt's documented stream form of a date-time is its date, its time and
    // then one byte that names the clock its fields are read against (Qt's
    // LocalTime, UTC, OffsetFromUTC or TimeZone); reading that byte back is
    // exact for every kind of value, invalid ones included.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << value;
    }
    QDataStream in(bytes);
    QDate date;
    QTime time;
    qint8 basis = 0;
    in >> date >> time >> basis;
    switch (basis) {
    case Qt::UTC: return ClockBasis::utc;
    case Qt::OffsetFromUTC: return ClockBasis::fixedOffset;
    case Qt::TimeZone: return ClockBasis::namedZone;
    default: return ClockBasis::local;
    }
}

}  // namespace corvane
