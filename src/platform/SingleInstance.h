#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace corvane::platform {

// One desktop program per job store. The first program takes an exclusive
// lock on "corvane-desktop.lock" beside the store (the system drops it when
// the process ends, however it ends) and listens on a local socket whose name
// comes from the store's folder; a later start on the same store finds the
// lock taken and asks the first one, through that socket, to bring its window
// forward. Programs on different stores (tests run several at once) never
// meet: each store has its own lock and its own socket.
//
// Only the lock holder listens, so it may remove a socket file a killed
// program left behind without ever taking a live program's name.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,       // this program holds the store (or there is no store folder to guard)
        handedOver,  // another program holds it and took the request
        unanswered,  // another program holds it but did not answer in time
    };
    struct Outcome {
        Claim claim = Claim::first;
        qint64 holderPid = 0;  // the other program's process id, 0 when unknown
        QString error;         // why it did not answer, or why this one cannot listen
    };

    explicit SingleInstance(QString storeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Call once, before the window opens. When another program holds the
    // store and `bringForward` is set, asks it to show its window and waits
    // up to `wait` for its answer (the only wait, and only in that case).
    Outcome claim(bool bringForward, std::chrono::milliseconds wait = std::chrono::seconds(10));

    // The socket's name for a store folder: a file in $XDG_RUNTIME_DIR when
    // that is set, otherwise a name in the temporary folder with the user's id.
    static QString socketName(const QString& storeFolder);
    static QString lockPath(const QString& storeFolder);

Q_SIGNALS:
    // A later start asked for the window (emitted on this object's thread).
    void forwardRequested();

private:
    void _serve();

    QString m_storeFolder;
    int m_lockHandle = -1;
    QLocalServer* m_server = nullptr;
};

}  // namespace corvane::platform
