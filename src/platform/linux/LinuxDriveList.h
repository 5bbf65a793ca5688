#pragma once

#include "platform/DriveList.h"
#include "platform/MountedVolumes.h"

#include <functional>

namespace corvane::platform {

// Drives on Linux: the mount table's volumes backed by a block device, one
// entry per device (its first whole mount), leaving out the device mounted
// at "/" (the system drive), network, pseudo and memory file systems and
// optical media. Label and UUID come from the device database's links when
// present, otherwise from a probe of the device (libblkid). The volume
// serial is what Windows would show: the FAT/exFAT volume id, the low 32
// bits of an NTFS serial, else the first 32 bits of the UUID.
//
// The same reading answers which volume holds a path (MountedVolumes): every
// mount of the table, with the UUID and label of the block devices.
class LinuxDriveList final : public DriveList, public MountedVolumes {
public:
    // Where each source is read; tests point them at fixture folders.
    struct Roots {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString sysDevBlock = QStringLiteral("/sys/dev/block");
        QString byLabel = QStringLiteral("/dev/disk/by-label");
        QString byUuid = QStringLiteral("/dev/disk/by-uuid");
        QString devices = QStringLiteral("/dev");
    };
    struct VolumeIds {
        QString label;
        QString uuid;
    };
    // Reads a device's label and UUID; nullopt when it cannot.
    using Probe = std::function<std::optional<VolumeIds>(const QString& deviceNode)>;

    LinuxDriveList();
    LinuxDriveList(Roots roots, Probe probe);

    QList<MountedDrive> currentDrives() const override;
    QList<MountedVolume> mountedVolumes() const override;

    // The 32-bit serial a UUID stands for, as described above.
    static std::optional<quint32> serialFromUuid(const QString& uuid);
    // libblkid's reading of a device.
    static std::optional<VolumeIds> probeWithBlkid(const QString& deviceNode);

private:
    struct BlockDevice;
    // The block device behind a mount's major:minor, its name and whether it
    // is removable; nullopt when the number names no block device.
    std::optional<BlockDevice> blockDevice(const QString& majorMinor, const QString& source) const;
    VolumeIds volumeIds(const QString& deviceName) const;

    Roots m_roots;
    Probe m_probe;
};

}  // namespace corvane::platform
