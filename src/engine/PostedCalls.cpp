/*
 * Batches calls from several threads: post() fills the queue under the mutex, gather() starts the
 * timer on this object's thread, and flush() swaps the queue out and runs it unlocked, so a call
 * may itself post again.
 */
#include "engine/PostedCalls.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

PostedCalls::PostedCalls(std::chrono::milliseconds gathering, QObject* parent)
    : QObject(parent), m_gathering(gathering)
{
}

void PostedCalls::post(std::function<void()> call, bool replaceable)
{
    {
        std::lock_guard lock(m_mutex);
        if (replaceable && m_lastReplaceable && !m_queued.empty())
            m_queued.back() = std::move(call);
        else
            m_queued.push_back(std::move(call));
        m_lastReplaceable = replaceable;
        // Stays true until flush(), so later posts only join the queue.
        if (std::exchange(m_scheduled, true))
            return;
    }
    QMetaObject::invokeMethod(this, &PostedCalls::gather, Qt::QueuedConnection);
}

void PostedCalls::gather()
{
    QTimer::singleShot(m_gathering, Qt::PreciseTimer, this, &PostedCalls::flush);
}

void PostedCalls::flush()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_queued);
        m_scheduled = false;
        m_lastReplaceable = false;
    }
    // A call may end a run and, with it, this object's owner.
    const QPointer<PostedCalls> self(this);
    for (std::function<void()>& call : calls) {
        call();
        // The batch is a local vector, so returning touches no member; the calls left are dropped.
        if (!self)
            return;
    }
}

}  // namespace corvane
