#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {

// Tells when a network connection may have come up: a network interface got
// its carrier, an address that reaches beyond the machine, or a default
// route. A connection going down is not reported. One change of the network
// usually comes as a burst of these (link, addresses of each family, routes):
// the reader passes them on as they come and its user settles them.
//
// Linux: a NETLINK_ROUTE socket subscribed to the link, address and route
// groups, read on the event loop of the thread that started it.
class NetworkEvents {
public:
    virtual ~NetworkEvents() = default;
    // Starts reporting through `connectionUp`; the error text when the
    // system refused (nothing is reported then), empty on success.
    virtual QString start(std::function<void()> connectionUp) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// The system's reader (on systems without one: a reader that never reports).
std::unique_ptr<NetworkEvents> systemNetworkEvents();

// Whether a folder lies on a network file system (NFS, SMB/CIFS, SSHFS and
// the like) and whether that file system answers now. Asked on threads of
// their own: a share that stopped answering can block the question.
class NetworkShares {
public:
    virtual ~NetworkShares() = default;
    // nullopt: the folder is not on a network file system (as far as the
    // mount table and the file systems table tell); otherwise whether the
    // share is mounted and answers.
    virtual std::optional<bool> reachable(const QString& folder) const = 0;
};

const NetworkShares& systemNetworkShares();

}  // namespace corvane::platform
