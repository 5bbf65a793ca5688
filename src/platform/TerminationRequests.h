#pragma once

#include <QList>
#include <QObject>

namespace corvane::platform {

// The requests to end the program that the system sends the process — the
// end of a session (SIGHUP on a logout), a polite kill (SIGTERM), Ctrl+C in
// a terminal (SIGINT) — delivered as a Qt signal on the thread that created
// this object, so the program can end through its own shutdown instead of
// being cut off in the middle of a run.
//
// The system handler only writes a byte into a socket pair (the one thing
// safe to do there); a socket notifier reads it on the event loop. One
// object per process: the handlers are process-wide. Destroying it puts the
// system's default handling back.
class TerminationRequests : public QObject {
    Q_OBJECT
public:
    enum class Kind { interrupt, terminate, hangUp };

    explicit TerminationRequests(QList<Kind> kinds, QObject* parent = nullptr);
    ~TerminationRequests() override;

    // False when the handlers could not be installed (the program then ends
    // as the system decides).
    bool isActive() const { return m_active; }

Q_SIGNALS:
    // Once per request, in arrival order; a request that arrives while the
    // previous one is handled is not lost.
    void requested(corvane::platform::TerminationRequests::Kind kind);

private:
    void _readPending();

    QList<Kind> m_kinds;
    bool m_active = false;
};

}  // namespace corvane::platform
