#include "engine/ReplyPort.h"

#include <QPointer>

namespace corvane {

ReplyPort::ReplyPort(QObject* parent) : QObject(parent), m_port(MessagePort::open())
{
    m_port.setArrivalNotifier([this] { scheduleDelivery(); });
}

ReplyPort::~ReplyPort()
{
    m_port.close();
}

void ReplyPort::listen(Handler handler)
{
    m_handler = std::move(handler);
    scheduleDelivery();
}

void ReplyPort::close()
{
    m_port.close();
    m_handler = nullptr;
}

void ReplyPort::scheduleDelivery()
{
    // One posted delivery drains every message queued by then, so a burst of
    // replies costs one event instead of one per message.
    if (m_deliveryScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &ReplyPort::deliverQueued, Qt::QueuedConnection);
}

void ReplyPort::deliverQueued()
{
    m_deliveryScheduled.store(false);
    // The handler may close or even destroy this port (a run that ends).
    QPointer<ReplyPort> self(this);
    while (self && m_handler) {
        std::optional<QVariant> message = m_port.tryReceive();
        if (!message)
            return;
        Handler handler = m_handler;
        handler(*message);
    }
}

}  // namespace corvane
