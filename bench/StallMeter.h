#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

// A 10 ms timer on the UI thread that records how late each of its ticks
// arrives: the UI thread's stalls. Stalls over 20 ms are kept with the moment
// they ended and, when `phase` is given, what the program was doing.
// Lateness is wall time, so on a loaded machine it also holds the time the UI
// thread waited for a core; the processor time the UI thread spent between
// two ticks (`longestWorkUs`) is its own work alone and holds under load.
struct StallMeter {
    QElapsedTimer clock;
    QTimer ticker;
    qint64 lastTick = 0;
    qint64 lastCpu = 0;
    qint64 longestWorkUs = 0;
    QList<qint64> lateness;  // microseconds
    std::function<QString()> phase;
    QList<std::tuple<qint64, qint64, QString>> stalls;  // lateness µs, end ms, phase

    void start()
    {
        clock.start();
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] { tick(); });
        ticker.start();
    }

    // Processor time of the calling thread (user and system): unlike the
    // wall clock, it does not grow when other programs take the processors.
    static qint64 threadCpuUs()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
            + usage.ru_stime.tv_usec;
    }

    void tick()
    {
        const qint64 now = clock.nsecsElapsed() / 1000;
        const qint64 cpu = threadCpuUs();
        if (lastTick > 0) {
            longestWorkUs = qMax(longestWorkUs, cpu - lastCpu);
            const qint64 late = qMax<qint64>(0, now - lastTick - 10000);
            lateness.append(late);
            if (late > 20000)
                stalls.append({late, now / 1000, phase ? phase() : QString()});
        }
        lastTick = now;
        lastCpu = cpu;
    }

    // The `count` longest stalls, longest first, one line each.
    void printLongestStalls(qsizetype count) const
    {
        QList<std::tuple<qint64, qint64, QString>> sorted = stalls;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (qsizetype i = 0; i < qMin(count, sorted.size()); ++i) {
            const auto& [late, at, what] = sorted[i];
            std::printf("  stall %.1f ms at %lld ms (%s)\n", late / 1000.0, qlonglong(at), qPrintable(what));
        }
    }

    // The p-th fraction of the recorded lateness, in milliseconds.
    double percentile(double p) const
    {
        if (lateness.isEmpty())
            return 0;
        QList<qint64> sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted[qMin<qsizetype>(sorted.size() - 1, qsizetype(p * sorted.size()))] / 1000.0;
    }
};
