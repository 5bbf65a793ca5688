#pragma once

#include <QDateTime>
#include <QHash>

#include <optional>

namespace corvane {

// Whole seconds since 1970-01-01 00:00 UTC of many date-times, as the store
// writes them (the fraction of the second dropped).
//
// QDateTime turns a local time into an instant through the C library at every
// call; on glibc with TZ unset that includes a stat() of /etc/localtime, and
// for a 100,000-row snapshot it costs a third of the whole insert. Away from
// an offset change a local day has a single UTC offset, so this looks the
// offset up once per day and converts the rest by arithmetic. A day near an
// offset change (the offset differs anywhere from 15 hours before to 15 hours
// after it) goes through QDateTime row by row, so every result is the one
// QDateTime gives. Meant for one batch: a time-zone change of the system is
// seen by the next converter.
class EpochSecondsConverter {
public:
    qint64 seconds(const QDateTime& value);

private:
    std::optional<qint64> steadyOffsetMs(qint64 localDay);

    QHash<qint64, std::optional<qint64>> m_offsetByLocalDay;
};

// The other way, for reading many rows: the local date-time of each stored
// second, exactly as QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
// gives it. That call goes through the C library for every value (with the
// same stat() of /etc/localtime); the rows of a snapshot share few distinct
// seconds (a tree copied, unpacked or checked out in one go), so each second
// is converted once per batch. The memory is bounded: past `capacity`
// distinct seconds the remembered ones are forgotten and it starts over.
class LocalDateTimeConverter {
public:
    explicit LocalDateTimeConverter(qsizetype capacity = 16384) : m_capacity(capacity) {}

    QDateTime at(qint64 seconds);

private:
    qsizetype m_capacity;
    QHash<qint64, QDateTime> m_known;
};

}  // namespace corvane
