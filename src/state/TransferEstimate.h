#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <optional>

namespace corvane {

// How far a run's copying has come, in bytes, and how long it should still
// take. `total` is the plan's bytes to copy; `copied` also counts the part
// of a large file copied so far.
struct ByteProgress {
    qint64 copied = 0;
    qint64 total = 0;
    // None until the run has enough data for an estimate (see
    // TransferEstimate); 0 once nothing is left to copy.
    std::optional<qint64> secondsLeft;

    bool operator==(const ByteProgress&) const = default;
};

// The time left of one run, from the bytes its events report.
//
// The rate is an exponential moving average of the byte rate measured
// between samples taken at least `sampleIntervalMs` apart, each sample
// weighted by the time it spans (weight 1 - e^(-dt / smoothingMs)), so a
// burst of events weighs as much as the time it covers and a change of pace
// (small files after a large one, a slower disk) moves the estimate over a
// few seconds instead of at once. The first sample is taken as it is; it
// spans from the last event before the first byte moved, so the deletes,
// the folder creation and the workers' start do not weigh on the pace.
//
// No estimate is given before the run has enough data: `warmUpMs` since its
// first event or `warmUpFraction` of its bytes copied, whichever comes
// first. The estimate is renewed at samples, and between them only when the
// data first suffices or a file is given up. The figures shown are
// renewed at most every `displayIntervalMs` (so their text changes a few
// times a second, however many events come), at once when nothing is left
// to copy. The time a run is paused is neither a sample nor part of the
// warm-up.
class TransferEstimate {
public:
    static constexpr qint64 warmUpMs = 3000;
    static constexpr double warmUpFraction = 0.05;
    static constexpr qint64 sampleIntervalMs = 500;
    static constexpr double smoothingMs = 5000.0;
    static constexpr qint64 displayIntervalMs = 250;

    explicit TransferEstimate(const Clock& clock = systemClock()) : m_clock(&clock) {}

    // One event of the run: the bytes copied so far and the run's bytes to copy.
    void record(qint64 copied, qint64 total);
    // The bytes of a file the run will not copy (skipped or failed): no
    // longer part of what is left, though still of the total shown.
    void drop(qint64 bytes);
    void pause();
    void resume();

    // The figures to show.
    ByteProgress progress() const { return m_shown; }
    // The share of the run's bytes dealt with, from 0 to 1: copied, or given
    // up with their file (a run with failures still comes to its end). Taken
    // from the latest event, not held back like the figures shown; 0 while
    // the run has no bytes to copy.
    double handledFraction() const;

private:
    qint64 remaining() const { return m_progress.total - m_dropped - m_progress.copied; }
    bool hasEnoughData(qint64 now) const;
    void renewEstimate(double rate);
    void show(qint64 now);

    const Clock* m_clock;
    ByteProgress m_progress;
    ByteProgress m_shown;
    std::optional<qint64> m_shownMs;
    bool m_started = false;
    bool m_paused = false;
    qint64 m_startMs = 0;
    qint64 m_dropped = 0;
    qint64 m_pausedAtMs = 0;
    qint64 m_sampleMs = 0;
    qint64 m_sampleBytes = 0;
    double m_rate = 0.0;
    bool m_hasRate = false;
};

}  // namespace corvane
