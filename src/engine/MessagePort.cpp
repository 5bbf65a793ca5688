/*
 * Passes messages between threads through a PortQueue shared by the copies of a port. The send
 * overloads end in enqueue, which appends under the lock and signals after releasing it, and
 * receive takes from the front. close sets a flag that senders and receivers test under the same
 * lock, so nothing is queued once it has been set.
 */
#include "engine/MessagePort.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvane {

namespace detail {

struct PortQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<QVariant> messages;
    // Shared so that enqueue can take its own reference under the lock and call it afterwards,
    // even if close or setArrivalNotifier replaces it meanwhile.
    std::shared_ptr<const std::function<void()>> notify;
    bool closed = false;
};

}  // namespace detail

MessagePort MessagePort::open()
{
    MessagePort port;
    port.m_queue = std::make_shared<detail::PortQueue>();
    return port;
}

bool MessagePort::send(const QVariant& message) const
{
    // Passing the address avoids an extra copy; it stays valid because sendAll copies the message
    // before it returns.
    return sendAll({&message});
}

bool MessagePort::send(const QVariant& first, const QVariant& second) const
{
    return sendAll({&first, &second});
}

namespace {

// Queues what `append` adds under the queue's lock (all or nothing, so a
// batch keeps its order among other senders'), then wakes a receiver and
// calls the arrival notifier outside the lock.
template <typename Append>
bool enqueue(detail::PortQueue* queue, Append&& append)
{
    if (!queue)
        return false;
    std::shared_ptr<const std::function<void()>> notify;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->closed)
            return false;
        append(queue->messages);
        notify = queue->notify;
    }
    queue->arrived.notify_one();
    if (notify)
        (*notify)();
    return true;
}

}  // namespace

bool MessagePort::send(const QVariantList& messages) const
{
    return enqueue(m_queue.get(), [&](std::deque<QVariant>& queued) {
        queued.insert(queued.end(), messages.begin(), messages.end());
    });
}

bool MessagePort::sendAll(std::initializer_list<const QVariant*> messages) const
{
    return enqueue(m_queue.get(), [&](std::deque<QVariant>& queued) {
        for (const QVariant* message : messages)
            queued.push_back(*message);
    });
}

void MessagePort::close() const
{
    if (!m_queue)
        return;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        m_queue->messages.clear();
        m_queue->notify = nullptr;
    }
    // Wakes all waiters, not one as a message does, since each of them has to see the closed flag.
    m_queue->arrived.notify_all();
}

bool MessagePort::isClosed() const
{
    if (!m_queue)
        return true;
    std::lock_guard lock(m_queue->mutex);
    return m_queue->closed;
}

std::optional<QVariant> MessagePort::receive(std::chrono::milliseconds timeout) const
{
    if (!m_queue)
        return std::nullopt;
    std::unique_lock lock(m_queue->mutex);
    // Rechecked on every wake-up, so a spurious one does not end the wait. A timeout of zero skips
    // both waits and just looks at the queue.
    const auto ready = [this] { return m_queue->closed || !m_queue->messages.empty(); };
    if (timeout.count() < 0)
        m_queue->arrived.wait(lock, ready);
    else if (timeout.count() > 0)
        m_queue->arrived.wait_for(lock, timeout, ready);
    if (m_queue->closed || m_queue->messages.empty())
        return std::nullopt;
    QVariant message = std::move(m_queue->messages.front());
    m_queue->messages.pop_front();
    return message;
}

void MessagePort::setArrivalNotifier(std::function<void()> notify) const
{
    if (!m_queue)
        return;
    std::lock_guard lock(m_queue->mutex);
    // An empty function is stored as null, because enqueue tests only the pointer and calling an
    // empty std::function throws. Messages already queued do not trigger the new notifier.
    if (!m_queue->closed)
        m_queue->notify = notify ? std::make_shared<const std::function<void()>>(std::move(notify)) : nullptr;
}

bool MessagePort::hasMessages() const
{
    if (!m_queue)
        return false;
    std::lock_guard lock(m_queue->mutex);
    return !m_queue->messages.empty();
}

}  // namespace corvane
