#include "platform/NetworkEvents.h"
#include "platform/linux/NetlinkNews.h"
#include "platform/linux/NetworkMounts.h"

#include <QFile>
#include <QSocketNotifier>

#include <asm/types.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

// The route groups of the kernel, read on the event loop and read by
// NetlinkNews. The links are asked for at the start, so that a carrier that
// appears later is news.
class NetlinkNetworkEvents final : public NetworkEvents {
public:
    ~NetlinkNetworkEvents() override { stop(); }

    QString start(std::function<void()> connectionUp) override
    {
        stop();
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE
            | RTMGRP_IPV6_ROUTE;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const QString error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return error;
        }
        // The links as they are now, so that the first carrier that appears
        // later is told as one that came up; the answer is read with the news.
        struct {
            nlmsghdr header;
            ifinfomsg link;
        } dump{};
        dump.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        dump.header.nlmsg_type = RTM_GETLINK;
        dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        dump.header.nlmsg_seq = 1;
        dump.link.ifi_family = AF_UNSPEC;
        // Without the answer only the carriers' first news goes untold.
        (void)::send(fd, &dump, dump.header.nlmsg_len, 0);
        m_fd = fd;
        m_connectionUp = std::move(connectionUp);
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { _read(); });
        return QString();
    }

    void stop() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_connectionUp = {};
        m_news = NetlinkNews();
    }

    bool isRunning() const override { return m_fd >= 0; }

private:
    void _read()
    {
        bool up = false;
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0) {
                // The kernel dropped messages the socket could not take: some
                // of them may have been the one that mattered.
                if (errno == ENOBUFS) {
                    up = true;
                    continue;
                }
                if (errno == EINTR)
                    continue;
                break;  // EAGAIN: all read
            }
            if (got == 0)
                break;
            up = m_news.tellsConnectionUp(buffer, int(got)) || up;
        }
        // The handler may stop this reader (and so drop the handler): called
        // last, through a copy.
        if (up && m_connectionUp) {
            const std::function<void()> report = m_connectionUp;
            report();
        }
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_connectionUp;
    NetlinkNews m_news;
};

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Read again at every question: shares come and go.
class LinuxNetworkShares final : public NetworkShares {
public:
    std::optional<bool> reachable(const QString& folder) const override
    {
        const NetworkMountState state = networkMountState(folder, readSmallFile(QStringLiteral("/proc/self/mounts")),
                                                          readSmallFile(QStringLiteral("/etc/fstab")));
        switch (state.kind) {
        case NetworkMountState::Kind::local:
            return std::nullopt;
        case NetworkMountState::Kind::unmounted:
            return false;
        case NetworkMountState::Kind::mounted:
            break;
        }
        // A share whose server is gone fails (soft mounts, FUSE) or blocks
        // (hard mounts) here; the caller asks on a thread of its own.
        const QByteArray path = QFile::encodeName(state.mountPoint);
        struct statvfs volume{};
        struct stat status{};
        return ::statvfs(path.constData(), &volume) == 0 && ::stat(path.constData(), &status) == 0;
    }
};

}  // namespace

std::unique_ptr<NetworkEvents> systemNetworkEvents()
{
    return std::make_unique<NetlinkNetworkEvents>();
}

const NetworkShares& systemNetworkShares()
{
    static const LinuxNetworkShares shares;
    return shares;
}

}  // namespace corvane::platform
