#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QVariant>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace corvane {

namespace detail {
struct PortQueue;
}

// One end of a one-way message channel between threads: a first-in first-out
// queue of messages (value maps in practice) that keeps the order in which
// they were sent. A port is a cheap handle; copies refer to the same queue, so
// a port can travel inside a message as a QVariant, which is how a worker
// hands the engine its inbox. Anyone holding a handle may send; only the
// owner receives.
class MessagePort {
public:
    // A null port: every send fails, every receive returns nothing.
    MessagePort() = default;
    static MessagePort open();

    bool isNull() const { return !m_queue; }

    // Queues a copy of the message. False, and the message dropped, when the
    // port is null or closed; senders treat that as "nobody listens any more".
    bool send(const QVariant& message) const;
    // Queues several messages in order with one wake-up of the receiver.
    bool send(const QVariant& first, const QVariant& second) const;
    bool send(const QVariantList& messages) const;

    // Stops the port: queued messages are dropped, later sends fail and a
    // receiver blocked in receive() wakes up with nothing.
    void close() const;
    bool isClosed() const;

    // The next message, waiting up to `timeout` for one (a negative timeout
    // waits for ever). Nothing when the wait timed out or the port is closed.
    std::optional<QVariant> receive(std::chrono::milliseconds timeout) const;
    std::optional<QVariant> tryReceive() const { return receive(std::chrono::milliseconds(0)); }

    // True when a message waits (a closed port holds none).
    bool hasMessages() const;

    // Called on the sending thread after every accepted message, once the
    // port's lock is released, so it may take locks of its own and send to
    // other ports. close() removes it; a call that began before close()
    // may still be running when close() returns, so the notifier must
    // guard against that itself.
    void setArrivalNotifier(std::function<void()> notify) const;

    friend bool operator==(const MessagePort& a, const MessagePort& b) { return a.m_queue == b.m_queue; }
    friend size_t qHash(const MessagePort& port, size_t seed) noexcept
    {
        return ::qHash(quintptr(port.m_queue.get()), seed);
    }

private:
    // Queues the messages in order with one wake-up of the receiver.
    bool sendAll(std::initializer_list<const QVariant*> messages) const;

    std::shared_ptr<detail::PortQueue> m_queue;
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::MessagePort)
