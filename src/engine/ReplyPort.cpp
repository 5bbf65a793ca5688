#include "engine/ReplyPort.h"

#include <mutex>

namespace corvane {

struct ReplyPort::Delivery {
    std::mutex mutex;
    Handler handler;
    bool closed = false;
    MessagePort port;

    // Handles what is queued. With `wait` false, gives way to a thread that
    // is handling already: that thread takes this message too.
    void deliver(bool wait)
    {
        for (;;) {
            std::unique_lock lock(mutex, std::defer_lock);
            if (wait)
                lock.lock();
            else if (!lock.try_lock())
                return;
            if (closed || !handler)
                return;
            while (std::optional<QVariant> message = port.tryReceive())
                handler(*message);
            lock.unlock();
            // A message queued between the last look and the unlock found the
            // lock taken and was left here: look once more.
            if (!port.hasMessages())
                return;
            wait = false;
        }
    }
};

ReplyPort::ReplyPort() : m_port(MessagePort::open()), m_delivery(std::make_shared<Delivery>())
{
    m_delivery->port = m_port;
    // A weak reference: the port's queue must not keep the delivery (and
    // through it the port) alive in a cycle.
    m_port.setArrivalNotifier([weak = std::weak_ptr<Delivery>(m_delivery)] {
        if (const std::shared_ptr<Delivery> delivery = weak.lock())
            delivery->deliver(false);
    });
}

ReplyPort::~ReplyPort()
{
    close();
}

void ReplyPort::listen(Handler handler)
{
    {
        std::lock_guard lock(m_delivery->mutex);
        m_delivery->handler = std::move(handler);
    }
    m_delivery->deliver(true);
}

void ReplyPort::close()
{
    std::lock_guard lock(m_delivery->mutex);
    m_delivery->closed = true;
    m_delivery->handler = nullptr;
    m_port.close();
}

}  // namespace corvane
