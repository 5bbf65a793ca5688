#pragma once

#include "engine/SyncProgress.h"

#include <QObject>

namespace corvane {

// The event stream of one run handed out by SyncEngine::executeSync. It has a
// single subscriber; subscribing is connecting to its signals, and cancelling
// the subscription is disconnecting. All signals are emitted on the thread
// that called executeSync, in emission order.
class SyncRun : public QObject {
    Q_OBJECT
public:
    explicit SyncRun(QObject* parent = nullptr) : QObject(parent) {}

    // True while the run waits for an earlier run to end.
    bool isWaiting() const { return m_waiting; }
    // True once the stream has ended (after the final event or an error event).
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // The engine is busy with another run; this one starts when that one (and
    // any queued before it) has ended. runsAhead counts them.
    void waiting(int runsAhead);
    void progress(const corvane::SyncProgress& event);
    // The run broke down unexpectedly; the stream ends right after.
    void failed(const QString& error);
    // The stream has ended: after "Finalizado", "Cancelado" or failed().
    void ended();

private:
    friend class SyncEngine;
    bool m_waiting = false;
    bool m_ended = false;
    // What the owner of this run asked for before or while it runs; the run
    // takes them over when it starts, so a request made while it waits, or
    // before its first step, is not lost.
    bool m_pauseRequested = false;
    bool m_cancelRequested = false;
};

}  // namespace corvane
