#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

namespace corvane {

// A signal that fires at most once and can be awaited before or after it
// fired. The awaiting coroutine resumes from the event loop, never inside
// fire(), so whoever fires it (a reply handler, cancel()) finishes first.
class OneShotSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void fire();
    bool hasFired() const { return m_fired; }
    QCoro::Task<> wait();

Q_SIGNALS:
    void triggered();

private:
    bool m_fired = false;
    bool m_delivered = false;
};

}  // namespace corvane
