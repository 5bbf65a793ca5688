/*
 * Walks a buffer of route messages from the kernel and reports whether one of them suggests a new
 * connection. The public method steps through the buffer and hands each message to the private
 * one, which judges it by type. Link messages also update m_carrier, so the answer depends on
 * earlier buffers and they must be passed in the order received.
 */
#include "platform/linux/NetlinkNews.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace corvane::platform {

namespace {

// IFF_LOWER_UP of <linux/if.h>, which cannot be included with <net/if.h>:
// the interface has its carrier.
constexpr unsigned carrierFlag = 1u << 16;

}  // namespace

bool NetlinkNews::tellsConnectionUp(const void* data, int length)
{
    bool up = false;
    // NLMSG_NEXT also lowers `length`, so NLMSG_OK stops the walk once the rest cannot hold a
    // whole message.
    for (auto* header = static_cast<const nlmsghdr*>(data); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        // Every message is read: the carriers' states must follow all of them.
        up = _tellsConnectionUp(header) || up;
    }
    return up;
}

bool NetlinkNews::_tellsConnectionUp(const nlmsghdr* header)
{
    switch (header->nlmsg_type) {
    case RTM_NEWLINK: {
        // The length is checked before the payload is cast, here and in the other cases, so a
        // short message is never read past its end.
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return false;
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        if (link->ifi_flags & IFF_LOOPBACK)
            return false;
        const bool carrier = (link->ifi_flags & IFF_UP) && (link->ifi_flags & carrierFlag);
        const auto known = m_carrier.constFind(link->ifi_index);
        // For index 3, a first message with carrier gives false, one without it false, and the
        // next with it true. Repeated messages with carrier stay false.
        const bool cameUp = known != m_carrier.cend() && !*known && carrier;
        m_carrier.insert(link->ifi_index, carrier);
        return cameUp;
    }
    case RTM_DELLINK:
        // Forgetting the index makes a later interface that reuses it start as unknown.
        if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
            m_carrier.remove(static_cast<const ifinfomsg*>(NLMSG_DATA(header))->ifi_index);
        return false;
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

}  // namespace corvane::platform
