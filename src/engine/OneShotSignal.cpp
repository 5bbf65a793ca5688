/*
 * Queues a single emission for the event loop and lets coroutines wait for it.
 */
#include "engine/OneShotSignal.h"

namespace corvane {

void OneShotSignal::fire()
{
    if (m_fired)
        return;
    m_fired = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_delivered = true;
            Q_EMIT triggered();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> OneShotSignal::wait()
{
    // Tests m_delivered, not m_fired: between the two the emission is still to come and can be
    // awaited.
    if (m_delivered)
        co_return;
    co_await qCoro(this, &OneShotSignal::triggered);
}

}  // namespace corvane
