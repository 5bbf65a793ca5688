#pragma once

#include <QString>

namespace corvane::platform {

// True when `path` lies at or below `volumeRoot` (the mount point or drive
// root of a volume) and really is on that volume: the nearest existing folder
// on its way is on the same device as the root. A path below a mount point
// whose volume is not mounted names a folder of the disk beneath, and is not
// on the volume.
bool liesOnVolume(const QString& path, const QString& volumeRoot);

}  // namespace corvane::platform
