#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace corvane {

// Wall-clock source for throttles and time stamps, replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    virtual QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The clock used when none is injected.
const Clock& systemClock();

// Elapsed time: milliseconds that only go forward, at the pace of real time,
// from an arbitrary start (`now()` is no date). For waits that must not
// follow a change of the wall clock (intervals between runs).
const Clock& steadyClock();

}  // namespace corvane
