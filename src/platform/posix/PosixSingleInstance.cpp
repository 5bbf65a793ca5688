/*
 * Lets one process at a time hold a store folder, through a lock on a file inside it, and lets
 * later ones ask the holder to come forward. claim() tries the lock: the winner keeps the
 * descriptor, writes its process id and listens on a local socket whose name derives from the
 * folder. A loser reads that id and, if asked to, sends one line over the socket and waits for the
 * answer. The holder replies from _serve(), so its event loop must be running.
 */
#include "platform/SingleInstance.h"

#include "platform/OwnFile.h"
#include "platform/SystemPaths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

const QByteArray requestLine = "show\n";
const QByteArray answerLine = "ok\n";

// Two paths that reach one folder through links give the same text, hence the same socket name.
// The canonical path is empty for a folder that does not exist; the cleaned absolute path then
// stands in.
QString canonicalFolder(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

}  // namespace

SingleInstance::SingleInstance(QString storeFolder, QObject* parent)
    : QObject(parent), m_storeFolder(std::move(storeFolder))
{
}

SingleInstance::~SingleInstance()
{
    // The server closes before the lock is released: closing removes the socket file, which by
    // then could belong to a successor that had already taken the lock.
    if (m_server)
        m_server->close();
    if (m_lockHandle >= 0)
        ::close(m_lockHandle);
}

QString SingleInstance::lockPath(const QString& storeFolder)
{
    return joinPath(storeFolder, QStringLiteral("corvane-desktop.lock"));
}

// Both sides compute the name on their own, so any change here must reach both. 20 hex digits are
// 80 bits of the hash and keep the name short, since a Unix socket path has room for only about a
// hundred bytes.
QString SingleInstance::socketName(const QString& storeFolder)
{
    const QByteArray hash = QCryptographicHash::hash(canonicalFolder(storeFolder).toUtf8(), QCryptographicHash::Sha256)
                                .toHex()
                                .left(20);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("corvane-%1.socket").arg(QString::fromLatin1(hash)));
    // Qt places a relative name in the temporary folder, shared by every user.
    return QStringLiteral("corvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::Outcome SingleInstance::claim(bool bringForward, std::chrono::milliseconds wait)
{
    Outcome outcome;
    if (m_storeFolder.isEmpty())
        return outcome;
    OwnFile::createFolder(m_storeFolder);
    // Private and never through a link: the holder truncates the file to
    // write its process id.
    OwnFile file = OwnFile::open(lockPath(m_storeFolder), OwnFile::Access::readWrite);
    if (!file.isOpen()) {
        // Without the lock nothing can be guarded; the program still opens.
        outcome.error = file.error();
        return outcome;
    }
    // Taken out of file, whose destructor would otherwise close the descriptor and drop the lock
    // on return.
    const int handle = file.takeHandle();
    // flock, not fcntl: two holders inside one process exclude each other too.
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
        m_lockHandle = handle;
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Emptied first: "987\n" written over "12345\n" would leave "987\n5\n".
        if (::ftruncate(handle, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(handle, pid.constData(), size_t(pid.size()), 0);
        }
        const QString name = socketName(m_storeFolder);
        // A process that was killed leaves its socket file behind, and listen would fail on it.
        // Done under the lock, so it does not pull the socket from under a live holder.
        QLocalServer::removeServer(name);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // A failed listen does not give up the lock: the claim stands, with the error beside it.
        if (!m_server->listen(name))
            outcome.error = m_server->errorString();
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::_serve);
        return outcome;
    }

    char text[32] = {};
    const ssize_t got = ::pread(handle, text, sizeof text - 1, 0);
    // Stays 0 when the holder has emptied the file but not yet written its id, or when the text is
    // no number.
    outcome.holderPid = got > 0 ? QByteArray(text, int(got)).trimmed().toLongLong() : 0;
    ::close(handle);
    outcome.claim = Claim::handedOver;
    if (!bringForward)
        return outcome;

    // The holder may have taken the lock a moment ago and not yet listen.
    const QDeadlineTimer deadline(wait);
    QLocalSocket socket;
    QString problem;
    while (true) {
        socket.connectToServer(socketName(m_storeFolder));
        // One attempt waits at most a second and at least 1 ms: 2500 ms left gives 1000, 300 gives
        // 300. The deadline is checked after the attempt, so even a wait of 0 tries once.
        if (socket.waitForConnected(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000))))
            break;
        problem = socket.errorString();
        socket.abort();
        if (deadline.hasExpired()) {
            outcome.claim = Claim::unanswered;
            outcome.error = problem;
            return outcome;
        }
        QThread::msleep(100);
    }
    socket.write(requestLine);
    QByteArray answer;
    // What connecting used up is gone from the same deadline. The request is pushed out first,
    // because no event loop runs here to send it.
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
        else if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            answer += socket.readAll();
        else if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    if (answer != answerLine) {
        outcome.claim = Claim::unanswered;
        outcome.error = answer.isEmpty() ? socket.errorString() : QString::fromUtf8(answer).trimmed();
    }
    return outcome;
}

void SingleInstance::_serve()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Half a line stays buffered until the next readyRead.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            if (line == requestLine) {
                Q_EMIT forwardRequested();
                socket->write(answerLine);
            }
            // Bytes still queued are sent before the socket closes. An unknown line gets no
            // answer, which the other side reports as unanswered.
            socket->disconnectFromServer();
        });
    }
}

}  // namespace corvane::platform
