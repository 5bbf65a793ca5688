#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace corvane {

class SyncAppNotifier;

// Ending the program without abandoning a run: the folder watcher stops, the
// run in progress is cancelled (its workers stop between chunks and remove
// their temporary files, the job is stored idle), so is every background or
// partial run, also one a held trigger starts meanwhile, the engine is let
// go idle and those runs finish their steps, the state holder is disposed
// (which stops its triggers), and only then the program
// leaves — or after `limit` at the latest, whichever comes first. The store
// keeps what it was given: the caller closes it after the event loop ends,
// which waits for the statements already issued.
class ShutdownSequence : public QObject {
    Q_OBJECT
public:
    using Finish = std::function<void()>;

    ShutdownSequence(SyncAppNotifier& notifier, Finish finish,
                     std::chrono::milliseconds limit = std::chrono::seconds(5), QObject* parent = nullptr);

    // Starts the sequence; later calls do nothing.
    void start();
    bool isRunning() const { return m_started && !m_finished; }

private:
    QCoro::Task<> settle();
    void finish();

    SyncAppNotifier& m_notifier;
    Finish m_finish;
    QTimer m_deadline;
    bool m_started = false;
    bool m_finished = false;
};

}  // namespace corvane
