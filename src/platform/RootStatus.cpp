/*
 * Hands out the root status in use: the system's implementation, or the replacement while one is
 * set.
 */
#include "platform/RootStatus.h"

#include "platform/Volumes.h"

#include <atomic>

namespace corvane::platform {

namespace {

class SystemRootStatus final : public RootStatus {
public:
    EntryKind kindOf(const QString& path) const override { return systemFileSystem().kindOf(path, true); }
    bool liesOnVolume(const QString& path, const QString& volumeRoot) const override
    {
        // The qualifier reaches the free function; the bare name would find this member and
        // recurse without end.
        return platform::liesOnVolume(path, volumeRoot);
    }
};

std::atomic<const RootStatus*> g_replacement{nullptr};

}  // namespace

const RootStatus& rootStatus()
{
    // Built on the first call, which C++ makes safe from several threads.
    static const SystemRootStatus system;
    const RootStatus* replacement = g_replacement.load();
    return replacement ? *replacement : system;
}

void replaceRootStatus(const RootStatus* replacement)
{
    g_replacement.store(replacement);
}

}  // namespace corvane::platform
