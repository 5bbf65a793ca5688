#pragma once

#include <QHash>

struct nlmsghdr;

namespace corvane::platform {

// What the kernel's route news (NETLINK_ROUTE, the link, address and route
// groups) means for the program: whether a network connection may have come
// up. So it does for an interface whose carrier appears (not the loopback;
// the first news of an interface only records its state), an address of
// global or site scope, and a default route of the main table. A connection
// going down is not news here.
class NetlinkNews {
public:
    // The messages of one read, `length` bytes from `data`.
    bool tellsConnectionUp(const void* data, int length);

private:
    bool _tellsConnectionUp(const nlmsghdr* header);

    QHash<int, bool> m_carrier;  // by interface index: had its carrier at the last news
};

}  // namespace corvane::platform
