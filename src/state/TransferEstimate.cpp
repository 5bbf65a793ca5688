#include "state/TransferEstimate.h"

#include <cmath>

namespace corvane {

void TransferEstimate::record(qint64 copied, qint64 total)
{
    const qint64 now = m_clock->nowMs();
    m_progress.copied = copied;
    m_progress.total = total;
    if (!m_started) {
        m_started = true;
        m_startMs = now;
        m_sampleMs = now;
        m_sampleBytes = copied;
    }
    if (!m_paused) {
        // A clock set back makes no sample: the next one spans from here.
        if (now < m_sampleMs)
            m_sampleMs = now;
        const qint64 span = now - m_sampleMs;
        if (!m_hasRate && copied == m_sampleBytes) {
            // Nothing copied yet (the deletes, the folders, the workers'
            // start): that time says nothing of the copying pace.
            m_sampleMs = now;
        } else if (span >= sampleIntervalMs) {
            const double measured = double(copied - m_sampleBytes) * 1000.0 / double(span);
            if (m_hasRate)
                m_rate += (1.0 - std::exp(-double(span) / smoothingMs)) * (measured - m_rate);
            else
                m_rate = measured;
            m_hasRate = true;
            m_sampleMs = now;
            m_sampleBytes = copied;
            renewEstimate(m_rate);
        } else if (!m_progress.secondsLeft && hasEnoughData(now) && (m_hasRate || span > 0)) {
            // Enough data between two samples: the pace so far stands in
            // until the next one (before the first, the pace since the
            // copying began).
            renewEstimate(m_hasRate ? m_rate : double(copied - m_sampleBytes) * 1000.0 / double(span));
        }
    }
    if (remaining() <= 0)
        m_progress.secondsLeft = 0;
    show(now);
}

void TransferEstimate::drop(qint64 bytes)
{
    m_dropped += qMax<qint64>(0, bytes);
    if (m_progress.secondsLeft && m_hasRate)
        renewEstimate(m_rate);
    if (remaining() <= 0)
        m_progress.secondsLeft = 0;
    show(m_clock->nowMs());
}

double TransferEstimate::handledFraction() const
{
    if (m_progress.total <= 0)
        return 0.0;
    return qBound(0.0, double(m_progress.copied + m_dropped) / double(m_progress.total), 1.0);
}

void TransferEstimate::show(qint64 now)
{
    const bool finished = m_progress.secondsLeft == 0 && m_shown.secondsLeft != 0;
    if (m_shownMs && now - *m_shownMs < displayIntervalMs && now >= *m_shownMs && !finished)
        return;
    m_shown = m_progress;
    m_shownMs = now;
}

void TransferEstimate::renewEstimate(double rate)
{
    const qint64 left = remaining();
    if (left <= 0)
        m_progress.secondsLeft = 0;
    else if (!hasEnoughData(m_clock->nowMs()) || rate <= 0.0)
        m_progress.secondsLeft.reset();
    else
        m_progress.secondsLeft = qint64(std::ceil(double(left) / rate));
}

bool TransferEstimate::hasEnoughData(qint64 now) const
{
    if (!m_started)
        return false;
    return now - m_startMs >= warmUpMs
        || (m_progress.total > 0 && double(m_progress.copied) >= warmUpFraction * double(m_progress.total));
}

void TransferEstimate::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    m_pausedAtMs = m_clock->nowMs();
}

void TransferEstimate::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    const qint64 now = m_clock->nowMs();
    if (!m_started)
        return;
    // The pause counts neither towards the warm-up nor as a slow sample.
    // A run paused before its first event started paused.
    m_startMs += qMax<qint64>(0, now - qMax(m_pausedAtMs, m_startMs));
    m_sampleMs = now;
    m_sampleBytes = m_progress.copied;
}

}  // namespace corvane
