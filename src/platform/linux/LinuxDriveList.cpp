/*
 * Turns the text of the mount table into drives and volumes by following each mount's major:minor
 * number into sysfs. The two listing calls share that path: the table is parsed and unescaped, the
 * number gives a device name, and the name gives label and UUID, first from link names, then from
 * a probe. One listing filters and keeps one entry per device, while the other keeps each parsed
 * mount and leaves the identity empty where there is none. Nothing is cached between calls, so
 * each listing reads its sources again. An unreadable mount table throws; other missing sources
 * only leave values empty or drop a drive.
 */
#include "platform/linux/LinuxDriveList.h"

#include "platform/linux/NetworkMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <blkid/blkid.h>

namespace corvane::platform {

namespace {

// File systems that never stand for a drive: network shares
// (isNetworkFileSystemType), pseudo and memory file systems, optical media and
// compressed images.
bool isExcludedFileSystem(const QString& type)
{
    static const QSet<QString> local{
        QStringLiteral("tmpfs"),      QStringLiteral("ramfs"),     QStringLiteral("devtmpfs"),
        QStringLiteral("proc"),       QStringLiteral("sysfs"),     QStringLiteral("devpts"),
        QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),   QStringLiteral("overlay"),
        QStringLiteral("squashfs"),   QStringLiteral("iso9660"),   QStringLiteral("udf"),
        QStringLiteral("autofs"),     QStringLiteral("debugfs"),   QStringLiteral("tracefs"),
        QStringLiteral("securityfs"), QStringLiteral("pstore"),    QStringLiteral("efivarfs"),
        QStringLiteral("mqueue"),     QStringLiteral("hugetlbfs"), QStringLiteral("binfmt_misc"),
        QStringLiteral("fusectl"),    QStringLiteral("configfs"),  QStringLiteral("bpf"),
        QStringLiteral("nsfs"),       QStringLiteral("zram"),
    };
    return local.contains(type) || isNetworkFileSystemType(type);
}

// Decodes the escapes `\` + `marker` + `digits` digits in `base`: the mount
// table writes space, tab, newline and backslash as \ooo (octal), and the
// device database writes unsafe characters of link names as \xHH.
QByteArray decodeEscapes(const QByteArray& text, QByteArrayView marker, int digits, int base)
{
    QByteArray out;
    out.reserve(text.size());
    // Both notations come to four bytes: `\040` has an empty marker and three digits, `\x20` has
    // the marker `x` and two.
    const qsizetype length = 1 + marker.size() + digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bounds test leaves an escape cut off by the end of the text as it stands.
        if (text[i] == '\\' && i + length <= text.size() && text.mid(i + 1, marker.size()) == marker) {
            bool ok = false;
            const int code = text.mid(i + 1 + marker.size(), digits).toInt(&ok, base);
            if (ok) {
                out.append(char(code));
                // The loop's own increment steps over the last byte of the escape. When the digits
                // do not parse, the backslash is copied alone and the bytes after it are looked at
                // in turn.
                i += length - 1;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

QString unescapeMountField(const QByteArray& field)
{
    return QFile::decodeName(decodeEscapes(field, "", 3, 8));
}

// Unescapes bytes before decoding UTF-8, because one character may be spread over several escapes:
// `\xc3\xa9` becomes two bytes and then a single é.
QString unescapeLinkName(const QString& name)
{
    return QString::fromUtf8(decodeEscapes(QFile::encodeName(name), "x", 2, 16));
}

struct MountEntry {
    QString device;  // major:minor
    QString root;
    QString mountPoint;
    QString fsType;
    QString source;
};

// Splits each line on spaces before unescaping, so a mount point holding a space, written `\040`,
// stays one field. Lines too short or without a separator are skipped, among them the empty piece
// after the last newline.
QList<MountEntry> readMountTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DriveListError(QStringLiteral("No se puede leer la tabla de montajes %1: %2")
                                 .arg(path, file.errorString())
                                 .toStdString());
    QList<MountEntry> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A varying number of optional fields precedes the lone "-", so type and source are found
        // relative to it. The search starts at 6 to pass the fixed fields, where a path could
        // itself be "-". With one optional field the separator is at 7, the type at 8 and the
        // source at 9.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 10 || separator < 0 || separator + 2 >= fields.size())
            continue;
        entries.append({QString::fromLatin1(fields[2]), unescapeMountField(fields[3]), unescapeMountField(fields[4]),
                        QString::fromLatin1(fields[separator + 1]), unescapeMountField(fields[separator + 2])});
    }
    return entries;
}

// A missing file and an empty one both give an empty string, which callers take as no answer.
QString readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(4096)).trimmed() : QString();
}

// The link in `folder` that points at the device, by its (unescaped) name.
QString linkNameFor(const QString& folder, const QString& deviceName)
{
    // QDir::System is needed because the links lead to device nodes, which QDir does not count as
    // ordinary files.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == deviceName)
            return unescapeLinkName(link.fileName());
    }
    return QString();
}

}  // namespace

LinuxDriveList::LinuxDriveList() : LinuxDriveList(Roots{}, &LinuxDriveList::probeWithBlkid) {}

LinuxDriveList::LinuxDriveList(Roots roots, Probe probe) : m_roots(std::move(roots)), m_probe(std::move(probe)) {}

// Gives nullopt for an empty, short or non-hexadecimal UUID. "1234-ABCD" yields 0x1234ABCD, while
// the 16-digit "0123456789ABCDEF" yields its low half, 0x89ABCDEF.
std::optional<quint32> LinuxDriveList::serialFromUuid(const QString& uuid)
{
    QString digits = uuid;
    digits.remove(QLatin1Char('-'));
    bool ok = false;
    if (uuid.size() == 16 && !uuid.contains(QLatin1Char('-'))) {
        // An NTFS serial: Windows shows its low 32 bits.
        const quint32 low = digits.right(8).toUInt(&ok, 16);
        return ok ? std::optional<quint32>(low) : std::nullopt;
    }
    if (digits.size() < 8)
        return std::nullopt;
    const quint32 high = digits.left(8).toUInt(&ok, 16);
    return ok ? std::optional<quint32>(high) : std::nullopt;
}

std::optional<LinuxDriveList::VolumeIds> LinuxDriveList::probeWithBlkid(const QString& deviceNode)
{
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(deviceNode).constData());
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    std::optional<VolumeIds> ids;
    // Zero means a single clear result; finding nothing, conflicting signatures and errors all
    // leave `ids` unset. A device with neither label nor UUID set can still return a value with
    // empty strings.
    if (blkid_do_safeprobe(probe) == 0) {
        ids = VolumeIds{};
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
            ids->label = QString::fromUtf8(value);
        if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value)
            ids->uuid = QString::fromLatin1(value);
    }
    // The looked-up values point into memory of the probe, so they must be copied into QStrings
    // before this call.
    blkid_free_probe(probe);
    return ids;
}

struct LinuxDriveList::BlockDevice {
    QString name;  // as under /dev
    bool removable = false;
};

std::optional<LinuxDriveList::BlockDevice> LinuxDriveList::blockDevice(const QString& majorMinor,
                                                                      const QString& source) const
{
    // The entry is a symbolic link, and its resolved path is needed below: ".." must lead from a
    // partition to its disk, and the bus appears only in the full path.
    const QString sysfs = QFileInfo(m_roots.sysDevBlock + QLatin1Char('/') + majorMinor).canonicalFilePath();
    if (sysfs.isEmpty())
        return std::nullopt;  // not a block device
    BlockDevice device;
    for (const QString& line : readSmallFile(sysfs + QStringLiteral("/uevent")).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            device.name = line.mid(8);
    }
    if (device.name.isEmpty())
        device.name = QFileInfo(source).fileName();
    QString removable = readSmallFile(sysfs + QStringLiteral("/removable"));
    if (removable.isEmpty())  // a partition: its disk tells
        removable = readSmallFile(sysfs + QStringLiteral("/../removable"));
    // Many USB disks report 0 in `removable`, so a USB bus in the path counts as well.
    device.removable = removable == QLatin1String("1") || sysfs.contains(QLatin1String("/usb"));
    return device;
}

LinuxDriveList::VolumeIds LinuxDriveList::volumeIds(const QString& deviceName) const
{
    VolumeIds ids{linkNameFor(m_roots.byLabel, deviceName), linkNameFor(m_roots.byUuid, deviceName)};
    // A volume without a label has no label link, so it is probed on each call even when its UUID
    // is known. Values found through links are kept, and an empty `m_probe` turns this step off.
    if ((ids.label.isEmpty() || ids.uuid.isEmpty()) && m_probe) {
        if (const std::optional<VolumeIds> probed = m_probe(m_roots.devices + QLatin1Char('/') + deviceName)) {
            if (ids.label.isEmpty())
                ids.label = probed->label;
            if (ids.uuid.isEmpty())
                ids.uuid = probed->uuid;
        }
    }
    return ids;
}

QList<MountedDrive> LinuxDriveList::currentDrives() const
{
    const QList<MountEntry> mounts = readMountTable(m_roots.mountInfo);
    // Holds the system device first, then each device already resolved, which is how later mounts
    // of the same device are left out.
    QSet<QString> skipped;
    // Needs a pass of its own: another mount of the system device may stand before "/" in the
    // table and would otherwise be listed.
    for (const MountEntry& mount : mounts) {
        if (mount.mountPoint == QLatin1String("/"))
            skipped.insert(mount.device);  // the system drive, under every mount point
    }

    QList<MountedDrive> drives;
    for (const MountEntry& mount : mounts) {
        // Bind mounts of a folder inside a volume are not the volume.
        if (mount.root != QLatin1String("/") || skipped.contains(mount.device)
            || isExcludedFileSystem(mount.fsType) || !mount.source.startsWith(QLatin1String("/dev/")))
            continue;
        const std::optional<BlockDevice> device = blockDevice(mount.device, mount.source);
        if (!device)
            continue;
        // Marked before the name check, so an optical or memory drive is not looked up again for
        // its other mounts.
        skipped.insert(mount.device);
        if (device->name.startsWith(QLatin1String("sr")) || device->name.startsWith(QLatin1String("zram")))
            continue;  // optical and memory drives

        const VolumeIds ids = volumeIds(device->name);
        MountedDrive drive;
        drive.rootPath = mount.mountPoint.endsWith(QLatin1Char('/')) ? mount.mountPoint : mount.mountPoint + QLatin1Char('/');
        drive.label = ids.label;
        drive.volumeSerial = serialFromUuid(ids.uuid);
        drive.driveType = device->removable ? 2 : 3;
        drives.append(drive);
    }
    return drives;
}

QList<MountedVolume> LinuxDriveList::mountedVolumes() const
{
    const QList<MountEntry> mounts = readMountTable(m_roots.mountInfo);
    // Failed lookups are stored too, as nullopt, so a device with several mounts is not tried
    // again.
    QHash<QString, std::optional<MountedVolume>> devices;  // identity by major:minor, read once
    QList<MountedVolume> volumes;
    for (const MountEntry& mount : mounts) {
        MountedVolume volume;
        volume.mountPoint = QDir::cleanPath(mount.mountPoint);
        // For a bind mount this is the folder inside the file system that appears at the mount
        // point, not "/".
        volume.volumeRoot = mount.root;
        if (mount.source.startsWith(QLatin1String("/dev/")) && !isExcludedFileSystem(mount.fsType)) {
            if (!devices.contains(mount.device)) {
                std::optional<MountedVolume> identity;
                if (const std::optional<BlockDevice> device = blockDevice(mount.device, mount.source)) {
                    const VolumeIds ids = volumeIds(device->name);
                    // The first two members stay empty because mount point and root differ between
                    // mounts sharing this identity.
                    identity = MountedVolume{{}, {}, QStringLiteral("/dev/") + device->name, ids.uuid, ids.label};
                }
                devices.insert(mount.device, identity);
            }
            if (const std::optional<MountedVolume>& identity = devices.value(mount.device)) {
                volume.device = identity->device;
                volume.uuid = identity->uuid;
                volume.label = identity->label;
            }
        }
        volumes.append(volume);
    }
    return volumes;
}

namespace {

const LinuxDriveList& systemLinuxDriveList()
{
    // Both accessors below hand out this one object, created once even if two threads ask for it
    // first at the same time.
    static const LinuxDriveList* const list = new LinuxDriveList;
    return *list;
}

}  // namespace

const DriveList& systemDriveList()
{
    // Never destroyed: a poll may still be reading it on its own thread while
    // the process ends (a device that does not answer).
    return systemLinuxDriveList();
}

const MountedVolumes& systemMountedVolumes()
{
    return systemLinuxDriveList();
}

}  // namespace corvane::platform
