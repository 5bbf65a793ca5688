#pragma once

#include <QString>

namespace corvane::platform {

// Where a folder stands with respect to network file systems, read from the
// mount table (/proc/self/mounts) and the file systems table (/etc/fstab),
// both in their text form.
struct NetworkMountState {
    enum class Kind {
        local,      // on no network file system
        mounted,    // on a mounted network file system at `mountPoint`
        unmounted,  // below a network file system the file systems table names, not mounted now
    };
    Kind kind = Kind::local;
    QString mountPoint;
};

// The nearest mount point above `folder` (by whole path components) decides:
// a network type there is `mounted`; a local one, with a network entry of the
// file systems table nearer to the folder, is `unmounted` (the folder then
// names a directory of the disk beneath).
NetworkMountState networkMountState(const QString& folder, const QString& mountTable, const QString& fileSystemsTable);

bool isNetworkFileSystemType(const QString& type);

}  // namespace corvane::platform
