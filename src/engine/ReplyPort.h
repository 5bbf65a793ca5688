#pragma once

#include "engine/MessagePort.h"

#include <functional>
#include <memory>

namespace corvane {

// The engine's end of the worker replies. A reply is handled on the thread
// that sent it, before its send returns: a worker that finishes a file has
// its reply handled and, in the common case, its next file put in its own
// inbox without waking any other thread. Small files are copied in a few
// tens of microseconds, and a round trip through the coordinating thread for
// each of them cost two context switches per file.
//
// Handling is serialised: one message at a time, in arrival order. A sender
// that finds another thread handling leaves its message to that thread.
// Messages that arrive before listen() wait and are handled inside listen().
// The handler must not call listen() or close(); once close() has returned
// it is never called again.
class ReplyPort {
public:
    using Handler = std::function<void(const QVariant&)>;

    ReplyPort();
    ~ReplyPort();
    ReplyPort(const ReplyPort&) = delete;
    ReplyPort& operator=(const ReplyPort&) = delete;

    MessagePort port() const { return m_port; }
    void listen(Handler handler);
    // Drops what has not been handled yet; later replies are refused. Waits
    // for a handler under way on another thread.
    void close();

private:
    struct Delivery;

    MessagePort m_port;
    std::shared_ptr<Delivery> m_delivery;
};

}  // namespace corvane
