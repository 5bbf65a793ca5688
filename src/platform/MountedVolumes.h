#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvane::platform {

// One entry of the mount table: what is mounted where. Every mount is
// listed, network and memory file systems too (they have no identity), so
// that a path on them is not taken for a path of the volume beneath.
struct MountedVolume {
    QString mountPoint;  // absolute, without a trailing separator ("/" for the root)
    // The folder of the file system that is mounted there: "/" for a whole
    // volume, another folder for a bind mount or a subvolume.
    QString volumeRoot = QStringLiteral("/");
    QString device;  // the device node (/dev/sdb1); empty when the mount has none
    QString uuid;    // the file-system UUID; empty when none or it cannot be read
    QString label;   // the volume label; empty when none or it cannot be read

    bool identifiable() const { return !uuid.isEmpty() || !label.isEmpty(); }
    bool operator==(const MountedVolume& other) const = default;
};

// Which volume holds which path, for following a volume that comes back at
// another mount point. Read afresh at every call; throws DriveListError when
// the mount table cannot be read. Called off the UI thread: a device that
// does not answer may hold the call up.
class MountedVolumes {
public:
    virtual ~MountedVolumes() = default;
    virtual QList<MountedVolume> mountedVolumes() const = 0;
};

// The instance in use: the system's unless replaced.
const MountedVolumes& mountedVolumes();
// The system's (platform/linux: the drive list's reading of the same tables).
const MountedVolumes& systemMountedVolumes();
// Puts `replacement` in place of the system's (nullptr: back to the
// system's). The caller keeps it alive while calls through it may run.
void replaceMountedVolumes(const MountedVolumes* replacement);

// True when `path` is `folder` or lies below it, compared as written
// (absolute, cleaned paths; no link is followed).
bool isAtOrBelow(const QString& path, const QString& folder);
// `path` below `folder` ("" for the folder itself); `path` must be at or below it.
QString pathBelow(const QString& path, const QString& folder);
// `below` (as pathBelow gives it) under `folder`.
QString joinedPath(const QString& folder, const QString& below);

// `path` with the links of its existing part followed: the canonical path of
// its nearest existing folder, the rest as written. Touches the disk.
QString pathThroughLinks(const QString& path);

// The mount that holds `path` as written: the deepest mount point at or
// above it (the last one mounted there when several are). nullopt for a
// relative path or when nothing is mounted above it.
std::optional<MountedVolume> volumeHolding(const QList<MountedVolume>& mounts, const QString& path);

}  // namespace corvane::platform
