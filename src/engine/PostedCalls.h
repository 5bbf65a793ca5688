#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

// Calls queued from any thread and run on the thread this object lives on,
// from its event loop, in the order they were queued. The first call after a
// quiet spell wakes that thread, which then lets `gathering` pass before it
// runs what has come in by then: calls that arrive every few microseconds
// (an event per copied file) cost two wake-ups per period instead of one per
// call, and none is held back longer than the period.
//
// A call posted as `replaceable` (one that only brings figures up to date)
// replaces a replaceable call queued right before it: a run of such calls
// between two others comes to its last one, and the order of everything
// else stays.
class PostedCalls : public QObject {
    Q_OBJECT
public:
    explicit PostedCalls(std::chrono::milliseconds gathering, QObject* parent = nullptr);

    void post(std::function<void()> call, bool replaceable = false);
    // Runs what is queued now, on the owner's thread.
    void flush();

private:
    void gather();

    const std::chrono::milliseconds m_gathering;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_queued;
    bool m_lastReplaceable = false;
    bool m_scheduled = false;
};

}  // namespace corvane
