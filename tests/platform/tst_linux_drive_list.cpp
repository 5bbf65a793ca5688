/*
 * Checks how LinuxDriveList turns a mount table into drives and volumes, first on made-up devices
 * and then on a real FAT image. DeviceFixture lays out the files that the list reads and hands
 * over their places through roots(), so these answers do not depend on the machine. A probe passed
 * to the list answers for devices without links and records which ones it was asked about. The
 * image test formats a file, probes it with blkid and, where mounting is allowed, looks for it
 * among the machine's own drives; MountGuard undoes the mount.
 */
#include "platform/linux/LinuxDriveList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane::platform;

namespace {

// A mount table, a sysfs tree and a device database in a temporary folder.
class DeviceFixture {
public:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void write(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // `relative` is where the link goes, `target` what it points to. The target is stored as
    // given, so a relative one counts from the link's own folder: ../../sdb1 in dev/disk/by-label
    // leads to dev/sdb1.
    void link(const QString& relative, const QString& target)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QVERIFY(QFile::link(target, path(relative)));
    }
    // A block device (a partition): its sysfs folder under its disk, which
    // holds `removable`, its major:minor link and its node.
    void blockDevice(const QString& number, const QString& disk, const QString& name, const QString& removable)
    {
        // The flag belongs to the disk, one folder above the partition, so it has to be looked up
        // from the partition's folder.
        write(disk + QStringLiteral("/removable"), removable.toLatin1() + '\n');
        const QString folder = disk + QLatin1Char('/') + name;
        write(folder + QStringLiteral("/uevent"), "MAJOR=0\nDEVNAME=" + name.toLatin1() + "\nDEVTYPE=partition\n");
        // For 8:17 the link sys/dev/block/8:17 leads to the folder .../block/sdb/sdb1. Its
        // resolved path also shows the bus the disk hangs on.
        link(QStringLiteral("sys/dev/block/") + number, path(folder));
        write(QStringLiteral("dev/") + name, QByteArray());
    }
    // The values are taken by position, so their order must follow that of the fields in Roots.
    LinuxDriveList::Roots roots() const
    {
        return {path(QStringLiteral("mountinfo")), path(QStringLiteral("sys/dev/block")),
                path(QStringLiteral("dev/disk/by-label")), path(QStringLiteral("dev/disk/by-uuid")),
                path(QStringLiteral("dev"))};
    }

private:
    QTemporaryDir m_dir;
};

// Unmounts what the test mounted, whatever happens to the test.
struct MountGuard {
    // Empty means that there is nothing to unmount.
    QString mountPoint;
    ~MountGuard()
    {
        if (!mountPoint.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {mountPoint});
    }
};

}  // namespace

class LinuxDriveListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixtureTable();
    void unreadableTableFails();
    void serialFromUuid_data();
    void serialFromUuid();
    void realFatImage();
};

void LinuxDriveListTest::fixtureTable()
{
    DeviceFixture f;
    // This disk says 0 in `removable` and is still expected as type 2: only the usb1 in its path
    // sets it apart from the SATA disk, which is expected as type 3. The card reader has no USB in
    // its path and gets its 2 from the flag 1.
    const QString usbDisk = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/host6/block/sdb");
    const QString sataDisk = QStringLiteral("sys/devices/pci0000:00/ata1/host0/block/sda");
    const QString cardReader = QStringLiteral("sys/devices/pci0000:00/mmc0/block/sdc");
    f.blockDevice(QStringLiteral("8:1"), sataDisk, QStringLiteral("sda1"), QStringLiteral("0"));
    f.blockDevice(QStringLiteral("8:3"), sataDisk, QStringLiteral("sda3"), QStringLiteral("0"));
    f.blockDevice(QStringLiteral("8:17"), usbDisk, QStringLiteral("sdb1"), QStringLiteral("0"));
    f.blockDevice(QStringLiteral("8:33"), cardReader, QStringLiteral("sdc1"), QStringLiteral("1"));
    f.blockDevice(QStringLiteral("259:1"), QStringLiteral("sys/devices/pci0000:00/nvme/nvme0n1"),
                  QStringLiteral("nvme0n1p1"), QStringLiteral("0"));
    f.blockDevice(QStringLiteral("11:0"), QStringLiteral("sys/devices/pci0000:00/ata2/block/sr0"), QStringLiteral("sr0"),
                  QStringLiteral("1"));
    f.blockDevice(QStringLiteral("7:3"), QStringLiteral("sys/devices/virtual/block/loop3"), QStringLiteral("loop3"),
                  QStringLiteral("0"));
    f.link(QStringLiteral("dev/disk/by-label/BACKUP"), QStringLiteral("../../sdb1"));
    f.link(QStringLiteral("dev/disk/by-uuid/1A2B-3C4D"), QStringLiteral("../../sdb1"));
    // The link's name holds the four characters \x20, which have to be decoded to a space to give
    // the label "Mis Datos".
    f.link(QStringLiteral("dev/disk/by-label/Mis\\x20Datos"), QStringLiteral("../../sda3"));
    f.link(QStringLiteral("dev/disk/by-uuid/3f2504e0-4f89-11d3-9a0c-0305e82c3301"), QStringLiteral("../../sda3"));
    f.link(QStringLiteral("dev/disk/by-label/SISTEMA"), QStringLiteral("../../sda1"));
    f.write(QStringLiteral("mountinfo"),
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "23 22 8:1 /home /home rw - ext4 /dev/sda1 rw\n"
            "24 22 0:22 / /proc rw - proc proc rw\n"
            "25 22 0:30 / /tmp rw - tmpfs tmpfs rw\n"
            "30 22 8:17 / /media/ana/BACKUP rw,nosuid shared:5 master:1 - vfat /dev/sdb1 rw\n"
            "31 22 8:17 /fotos /srv/fotos rw - vfat /dev/sdb1 rw\n"
            "32 22 8:3 / /mnt/datos\\040con\\040espacio rw - ext4 /dev/sda3 rw\n"
            "33 22 259:1 / /mnt/win rw - fuseblk /dev/nvme0n1p1 rw\n"
            "34 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
            "35 22 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
            "36 22 0:50 / /mnt/red rw - nfs4 server:/export rw\n"
            "37 22 8:17 / /media/ana/BACKUP2 rw - vfat /dev/sdb1 rw\n"
            "38 22 8:33 / /media/ana/sinnombre rw - vfat /dev/sdc1 rw\n"
            "39 22 0:60 / /media/ana/falso rw - vfat /dev/sdz9 rw\n");

    // Declared before the list, whose probe refers to it, so it outlives the list.
    QStringList probed;
    const QString windowsNode = f.path(QStringLiteral("dev/nvme0n1p1"));
    LinuxDriveList list(f.roots(), [&](const QString& node) -> std::optional<LinuxDriveList::VolumeIds> {
        probed.append(QFileInfo(node).fileName());
        // The only device the probe knows. The other one it is asked about, sdc1, gets no answer
        // and must still be listed, without label or serial.
        if (node == windowsNode)
            return LinuxDriveList::VolumeIds{QStringLiteral("WINDOWS"), QStringLiteral("01D2A1B2C3D4E5F6")};
        return std::nullopt;
    });

    // Four of the fourteen mounts count as drives. Left out are / and /home, proc, tmpfs, the bind
    // mount of /fotos, the optical disc, the squashfs image, the NFS share, the second mount of
    // sdb1 and the device sdz9, which has no sysfs entry. The serials come from the identities:
    // 1A2B-3C4D gives 0x1A2B3C4D, and 01D2A1B2C3D4E5F6 gives its low half, 0xC3D4E5F6.
    const QList<MountedDrive> expected{
        {QStringLiteral("/media/ana/BACKUP/"), QStringLiteral("BACKUP"), 0x1A2B3C4Du, 2},
        {QStringLiteral("/mnt/datos con espacio/"), QStringLiteral("Mis Datos"), 0x3F2504E0u, 3},
        {QStringLiteral("/mnt/win/"), QStringLiteral("WINDOWS"), 0xC3D4E5F6u, 3},
        {QStringLiteral("/media/ana/sinnombre/"), QString(), std::nullopt, 2},
    };
    const QList<MountedDrive> drives = list.currentDrives();
    // Compared first: the loop indexes `drives` by the length of `expected`.
    QCOMPARE(drives.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(drives[i].rootPath, expected[i].rootPath);
        QCOMPARE(drives[i].label, expected[i].label);
        QCOMPARE(drives[i].volumeSerial, expected[i].volumeSerial);
        QCOMPARE(drives[i].driveType, expected[i].driveType);
    }
    // Devices with both links are not opened.
    QCOMPARE(probed, (QStringList{QStringLiteral("nvme0n1p1"), QStringLiteral("sdc1")}));

    // Which volume holds a path: every mount, in table order, with the
    // identity of its block device (bind mounts with the folder they show).
    const QString none;
    const QString root = QStringLiteral("/");
    const QString backupUuid = QStringLiteral("1A2B-3C4D");
    // Mount point, root inside the volume, device, identity, label. The devices are named as in
    // the table, not by their place in the fixture. sda1 has a label link but none by uuid, so its
    // identity stays empty; sdz9 is in the table but has no device behind it, so even its name is
    // left empty.
    const QList<MountedVolume> volumes{
        {root, root, "/dev/sda1", none, "SISTEMA"},
        {"/home", "/home", "/dev/sda1", none, "SISTEMA"},
        {"/proc", root, none, none, none},
        {"/tmp", root, none, none, none},
        {"/media/ana/BACKUP", root, "/dev/sdb1", backupUuid, "BACKUP"},
        {"/srv/fotos", "/fotos", "/dev/sdb1", backupUuid, "BACKUP"},
        {"/mnt/datos con espacio", root, "/dev/sda3", "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "Mis Datos"},
        {"/mnt/win", root, "/dev/nvme0n1p1", "01D2A1B2C3D4E5F6", "WINDOWS"},
        {"/media/cdrom", root, none, none, none},
        {"/snap/core/1", root, none, none, none},
        {"/mnt/red", root, none, none, none},
        {"/media/ana/BACKUP2", root, "/dev/sdb1", backupUuid, "BACKUP"},
        {"/media/ana/sinnombre", root, "/dev/sdc1", none, none},
        {"/media/ana/falso", root, none, none, none},
    };
    // `probed` was compared before this call, so devices probed for the volumes do not count
    // there.
    const QList<MountedVolume> listed = list.mountedVolumes();
    QCOMPARE(listed.size(), volumes.size());
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        QCOMPARE(listed[i].mountPoint, volumes[i].mountPoint);
        QCOMPARE(listed[i].volumeRoot, volumes[i].volumeRoot);
        QCOMPARE(listed[i].device, volumes[i].device);
        QCOMPARE(listed[i].uuid, volumes[i].uuid);
        QCOMPARE(listed[i].label, volumes[i].label);
    }
}

// The fixture writes no mountinfo, so the table cannot be opened. Both calls must throw: an empty
// list would look like a machine without drives.
void LinuxDriveListTest::unreadableTableFails()
{
    DeviceFixture f;
    LinuxDriveList list(f.roots(), {});
    QVERIFY_THROWS_EXCEPTION(DriveListError, list.currentDrives());
    QVERIFY_THROWS_EXCEPTION(DriveListError, list.mountedVolumes());
}

void LinuxDriveListTest::serialFromUuid_data()
{
    QTest::addColumn<QString>("uuid");
    // 64 bits wide, so that -1 lies outside the serials and one like 0xC3D4E5F6 stays positive.
    QTest::addColumn<qint64>("serial");  // -1: none
    QTest::newRow("FAT volume id") << "00AB-12CD" << qint64(0x00AB12CD);
    QTest::newRow("exFAT lower case") << "1a2b-3c4d" << qint64(0x1A2B3C4D);
    // Sixteen digits without a dash: the last eight count, while the long UUID below gives its
    // first eight.
    QTest::newRow("NTFS low 32 bits") << "01D2A1B2C3D4E5F6" << qint64(0xC3D4E5F6);
    QTest::newRow("ext4 UUID first 32 bits") << "3f2504e0-4f89-11d3-9a0c-0305e82c3301" << qint64(0x3F2504E0);
    QTest::newRow("none") << "" << qint64(-1);
    QTest::newRow("not hexadecimal") << "zzzz-zzzz" << qint64(-1);
}

void LinuxDriveListTest::serialFromUuid()
{
    QFETCH(QString, uuid);
    QFETCH(qint64, serial);
    const std::optional<quint32> expected = serial < 0 ? std::nullopt : std::optional<quint32>(quint32(serial));
    QCOMPARE(LinuxDriveList::serialFromUuid(uuid), expected);
}

void LinuxDriveListTest::realFatImage()
{
    // With folders given, findExecutable looks in these alone and not in PATH, which often lacks
    // the sbin folders for ordinary users.
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (mkfs.isEmpty())
        QSKIP("mkfs.vfat is not installed (dosfstools)");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fat.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any data; the block closes the file before mkfs.vfat
        // opens it.
        QVERIFY(file.resize(8 * 1024 * 1024));
    }
    QProcess format;
    format.start(mkfs, {QStringLiteral("-n"), QStringLiteral("CVPRUEBA"), QStringLiteral("-i"), QStringLiteral("00AB12CD"), image});
    QVERIFY(format.waitForFinished(30000));
    QCOMPARE(format.exitCode(), 0);

    // The probe reads the volume itself, mounted or not.
    const std::optional<LinuxDriveList::VolumeIds> ids = LinuxDriveList::probeWithBlkid(image);
    // Checked before `ids` is read: a probe without an answer gives an empty optional.
    QVERIFY(ids);
    QCOMPARE(ids->label, QStringLiteral("CVPRUEBA"));
    QCOMPARE(LinuxDriveList::serialFromUuid(ids->uuid), std::optional<quint32>(0x00AB12CDu));

    const QString mountPoint = dir.filePath(QStringLiteral("montaje"));
    QVERIFY(QDir().mkpath(mountPoint));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
    // Mounting usually needs root. The probe has been checked by now, so a skip here loses only
    // the part about the mounted drive.
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("loop devices cannot be mounted here: ")
                         + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
    // Declared after `dir`, so it is destroyed first: the image is unmounted before the temporary
    // folder is removed.
    MountGuard guard{mountPoint};

    // Without arguments the list reads the machine's real tables, so other drives may be there too
    // and only the image's mount point is looked for.
    const QList<MountedDrive> drives = LinuxDriveList().currentDrives();
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const MountedDrive& drive) {
        return drive.rootPath == mountPoint + QLatin1Char('/');
    });
    QVERIFY2(found != drives.end(), "the mounted image is not listed");
    QCOMPARE(found->label, QStringLiteral("CVPRUEBA"));
    QCOMPARE(found->volumeSerial, std::optional<quint32>(0x00AB12CDu));
    // A loop device does not keep a volume off the list: the squashfs one of the fixture is left
    // out, this FAT one is expected as a fixed drive.
    QCOMPARE(found->driveType, 3);
}

QTEST_GUILESS_MAIN(LinuxDriveListTest)
#include "tst_linux_drive_list.moc"
