#pragma once

#include "platform/FileSystem.h"

#include <QString>

namespace corvane::platform {

// The questions the program asks about the roots of its jobs outside a run's
// scan: is there a folder at a source or target root, does a path lie on a
// drive that came in, what the folder watcher's root is. On a hard-mounted
// share that stops answering each of them can block for minutes, so they are
// asked on threads of their own (runOnOwnThread) and never on the UI thread.
//
// One instance serves the process (rootStatus()); tests and benchmarks put
// their own in its place, for instance SlowRootStatus, to show that a call
// that blocks holds up nobody. Implementations are called from any thread.
class RootStatus {
public:
    virtual ~RootStatus() = default;
    // What is at the path, links followed; Missing also when it cannot be
    // told (a failed query is not a folder).
    virtual EntryKind kindOf(const QString& path) const = 0;
    // See Volumes.h.
    virtual bool liesOnVolume(const QString& path, const QString& volumeRoot) const = 0;
};

// The instance in use: the system's unless replaced.
const RootStatus& rootStatus();
// Puts `replacement` in place of the system's (nullptr: back to the system's).
// The caller keeps it alive until it is replaced again and no call made
// through it can still be running.
void replaceRootStatus(const RootStatus* replacement);

}  // namespace corvane::platform
