/*
 * Turns termination signals into Qt signals on the event loop. The handler does no more than write
 * the signal number as one byte into a socket pair; a notifier on the other end wakes
 * _readPending(), which emits the matching kind. The pair is shared by the whole process, so one
 * object at a time is active: a second one made meanwhile stays inactive and its destructor
 * touches nothing.
 */
#include "platform/TerminationRequests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

// Written by the signal handler, read on the event loop.
int requestPair[2] = {-1, -1};

int signalOf(TerminationRequests::Kind kind)
{
    switch (kind) {
    case TerminationRequests::Kind::interrupt: return SIGINT;
    case TerminationRequests::Kind::terminate: return SIGTERM;
    case TerminationRequests::Kind::hangUp: return SIGHUP;
    }
    return SIGTERM;
}

void onSignal(int number)
{
    // The handler may interrupt code that is about to read errno, so it is put back afterwards.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(requestPair[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationRequests::TerminationRequests(QList<Kind> kinds, QObject* parent) : QObject(parent), m_kinds(kinds)
{
    if (requestPair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requestPair) != 0)
        return;
    // A full pair (a flood of signals) must not block the handler.
    ::fcntl(requestPair[1], F_SETFL, ::fcntl(requestPair[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(requestPair[0], F_SETFL, ::fcntl(requestPair[0], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(requestPair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationRequests::_readPending);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are restarted where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (Kind kind : std::as_const(m_kinds))
        ::sigaction(signalOf(kind), &action, nullptr);
    m_active = true;
}

TerminationRequests::~TerminationRequests()
{
    if (!m_active)
        return;
    // The default action comes back before the descriptors close, so the handler cannot write to a
    // closed one.
    for (Kind kind : std::as_const(m_kinds))
        std::signal(signalOf(kind), SIG_DFL);
    ::close(requestPair[0]);
    ::close(requestPair[1]);
    requestPair[0] = requestPair[1] = -1;
}

void TerminationRequests::_readPending()
{
    char bytes[16];
    for (;;) {
        const ssize_t got = ::read(requestPair[0], bytes, sizeof bytes);
        // The descriptor does not block, so an empty pair ends the loop with -1.
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            for (Kind kind : std::as_const(m_kinds)) {
                if (signalOf(kind) == int(bytes[i]))
                    Q_EMIT requested(kind);
            }
        }
    }
}

}  // namespace corvane::platform
