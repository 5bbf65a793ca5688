#include "platform/NetworkEvents.h"
#include "platform/linux/NetworkMounts.h"

#include <QFile>
#include <QHash>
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

// IFF_LOWER_UP of <linux/if.h>, which cannot be included with <net/if.h>:
// the interface has its carrier.
constexpr unsigned carrierFlag = 1u << 16;

// The route groups of the kernel, read on the event loop. What counts as a
// connection coming up: an interface whose carrier appears (not the loopback;
// the first news of an interface only records its state), an address of
// global or site scope, a default route of the main table.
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
        m_carrier.clear();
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
            int length = int(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                up = _isConnectionUp(header) || up;
            }
        }
        // The handler may stop this reader: called last.
        if (up && m_connectionUp)
            m_connectionUp();
    }

    bool _isConnectionUp(const nlmsghdr* header)
    {
        switch (header->nlmsg_type) {
        case RTM_NEWLINK: {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                return false;
            const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
            if (link->ifi_flags & IFF_LOOPBACK)
                return false;
            const bool carrier = (link->ifi_flags & IFF_UP) && (link->ifi_flags & carrierFlag);
            const auto known = m_carrier.constFind(link->ifi_index);
            const bool cameUp = known != m_carrier.cend() && !*known && carrier;
            m_carrier.insert(link->ifi_index, carrier);
            return cameUp;
        }
        case RTM_DELLINK: {
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
                m_carrier.remove(static_cast<const ifinfomsg*>(NLMSG_DATA(header))->ifi_index);
            return false;
        }
        case RTM_NEWADDR: {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                return false;
            const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
            return address->ifa_scope == RT_SCOPE_UNIVERSE || address->ifa_scope == RT_SCOPE_SITE;
        }
        case RTM_NEWROUTE: {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                return false;
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
            return route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN;
        }
        default:
            return false;
        }
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_connectionUp;
    QHash<int, bool> m_carrier;  // by interface index: had its carrier at the last news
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
