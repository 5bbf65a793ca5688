#pragma once

#include "engine/MessagePort.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace corvane {

// The engine's end of the worker replies. Workers send to port() from their
// own threads; the messages are handed to the handler on the thread that
// created the ReplyPort, one by one and in arrival order, from the event loop
// (never from inside a send). Messages that arrive before listen() wait.
class ReplyPort : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariant&)>;

    explicit ReplyPort(QObject* parent = nullptr);
    ~ReplyPort() override;

    MessagePort port() const { return m_port; }
    void listen(Handler handler);
    // Drops what has not been delivered yet; later replies are refused.
    void close();

private:
    void scheduleDelivery();
    void deliverQueued();

    MessagePort m_port;
    Handler m_handler;
    std::atomic<bool> m_deliveryScheduled{false};
};

}  // namespace corvane
