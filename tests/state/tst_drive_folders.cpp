/*
 * Tests that a job's folders keep pointing at the same volume after it is mounted somewhere else.
 * Two table-driven tests hand one fixed list of mounts straight to DriveFolders::place and
 * DriveFolders::volumeOfFolder, so they need no real disks. The third calls identifyFolders, which
 * is given no mounts, so it swaps in a fake mount source and builds real directories and a link.
 * The expected rows depend on the fixed list: changing one mount there can change the outcome of
 * rows in both tables.
 */
#include "state/DriveFolders.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using platform::MountedVolume;

namespace {

const QString home = QStringLiteral("/home/ana/Docs");

// The mounts of now: the BACKUP disk came back as BACKUP1, beside it a
// second disk labelled BACKUP and a volume known by its label only.
QList<MountedVolume> mountsOfNow()
{
    // Each entry gives mount point, volume root, device, UUID and label. /dev/sdb1 appears twice
    // with one UUID: whole at BACKUP1, and only its /fotos part at /srv/fotos.
    return {
        {QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("aaaa-root"), QString()},
        {QStringLiteral("/media/ana"), QStringLiteral("/"), QString(), QString(), QString()},  // a tmpfs above them
        {QStringLiteral("/media/ana/BACKUP1"), QStringLiteral("/"), QStringLiteral("/dev/sdb1"),
         QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP")},
        {QStringLiteral("/srv/fotos"), QStringLiteral("/fotos"), QStringLiteral("/dev/sdb1"),
         QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP")},
        {QStringLiteral("/media/ana/OTRO"), QStringLiteral("/"), QStringLiteral("/dev/sdc1"),
         QStringLiteral("9999-0000"), QStringLiteral("BACKUP")},
        {QStringLiteral("/media/ana/SINNOMBRE"), QStringLiteral("/"), QStringLiteral("/dev/sde1"), QString(), QString()},
        {QStringLiteral("/run/media/ana/SOLO_"), QStringLiteral("/"), QStringLiteral("/dev/sdd1"), QString(),
         QStringLiteral("SOLO")},
    };
}

// The mount table as the test sets it.
struct FakeMounts final : platform::MountedVolumes {
    QList<MountedVolume> now;
    QList<MountedVolume> mountedVolumes() const override { return now; }
};

// The USB volume id stays BACKUP even in rows where another drive comes in, so what varies between
// rows reaches place through its other arguments.
SyncJob jobOf(const QString& source, const QString& target)
{
    SyncJobData data;
    data.id = 4;
    data.name = QStringLiteral("Respaldo");
    data.sourcePath = source;
    data.targetPath = target;
    data.triggerOnUsb = true;
    data.usbVolumeId = QStringLiteral("BACKUP");
    return SyncJob(data);
}

}  // namespace

class DriveFoldersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs each _data slot with the test of the same name and runs the test once per row.
    void aFolderFollowsItsVolume_data();
    void aFolderFollowsItsVolume();
    void theVolumeHoldingAFolderIsTheDeepestMount_data();
    void theVolumeHoldingAFolderIsTheDeepestMount();
    void aFolderWrittenThroughALinkIsRecordedWhereItLies();
};

void DriveFoldersTest::aFolderFollowsItsVolume_data()
{
    QTest::addColumn<bool>("onSource");        // the drive's folder is the source (else the target)
    QTest::addColumn<QString>("folder");       // the job's folder on the drive
    // The test reads indexes 0 to 4 once the list is not empty, so a row must give all five
    // strings or none.
    QTest::addColumn<QStringList>("recorded");  // uuid, label, mount point, volume root, path below; empty: none
    QTest::addColumn<QString>("drive");        // where the drive that came in is mounted
    QTest::addColumn<QString>("expected");     // the folder to run on; empty: refused
    QTest::addColumn<QString>("refusal");      // a part of the refusal

    const QString old = QStringLiteral("/media/ana/BACKUP/Respaldo");
    const QStringList onBackup{"1A2B-3C4D", "BACKUP", "/media/ana/BACKUP", "/", "Respaldo"};
    QTest::newRow("same UUID at a new mount point")
        << false << old << onBackup << "/media/ana/BACKUP1/" << "/media/ana/BACKUP1/Respaldo" << "";
    QTest::newRow("a source folder follows too")
        << true << old << onBackup << "/media/ana/BACKUP1/" << "/media/ana/BACKUP1/Respaldo" << "";
    // The record has the UUID in lower case and the mount has it in upper case, so this row also
    // requires a match that ignores case. With nothing below the mount point, the result must not
    // end in a slash.
    QTest::newRow("the mount point itself")
        << false << "/media/ana/BACKUP" << QStringList{"1a2b-3c4d", "BACKUP", "/media/ana/BACKUP", "/", ""}
        << "/media/ana/BACKUP1/" << "/media/ana/BACKUP1" << "";
    QTest::newRow("label only")
        << false << "/media/ana/SOLO/Copia" << QStringList{"", "SOLO", "/media/ana/SOLO", "/", "Copia"}
        << "/run/media/ana/SOLO_/" << "/run/media/ana/SOLO_/Copia" << "";
    // OTRO carries the recorded label and is the drive that came in, yet its UUID is 9999-0000. A
    // recorded UUID that is not mounted must end in refusal, not fall back to the label.
    QTest::newRow("UUID wins over a label clash")
        << false << old << QStringList{"5555-6666", "BACKUP", "/media/ana/BACKUP", "/", "Respaldo"}
        << "/media/ana/OTRO/" << ""
        << "El volumen de la carpeta /media/ana/BACKUP/Respaldo de \"Respaldo\" (UUID 5555-6666, etiqueta BACKUP) "
           "no está montado";
    // Without a UUID, BACKUP fits both /dev/sdb1 and /dev/sdc1; the drive at OTRO settles which
    // one is meant.
    QTest::newRow("label clash without UUID: the drive that came in")
        << false << old << QStringList{"", "BACKUP", "/media/ana/BACKUP", "/", "Respaldo"} << "/media/ana/OTRO/"
        << "/media/ana/OTRO/Respaldo" << "";
    QTest::newRow("label clash without UUID, none of them the drive")
        << false << old << QStringList{"", "BACKUP", "/media/ana/BACKUP", "/", "Respaldo"}
        << "/run/media/ana/SOLO_/" << "" << "Varios volúmenes montados tienen la etiqueta BACKUP";
    // The bracket closes right after the UUID: an empty label must be left out of the message.
    QTest::newRow("volume not mounted")
        << false << old << QStringList{"7777-8888", "", "/media/ana/BACKUP", "/", "Respaldo"}
        << "/media/ana/BACKUP1/" << "" << "(UUID 7777-8888) no está montado";
    QTest::newRow("volume unidentifiable")
        << false << "/media/ana/VIEJO/x" << QStringList{"", "", "/media/ana/VIEJO", "/", "x"}
        << "/media/ana/SINNOMBRE/" << ""
        << "No se puede identificar el volumen de la carpeta /media/ana/VIEJO/x de \"Respaldo\" (no tiene UUID ni "
           "etiqueta) y ya no está montado en /media/ana/VIEJO";
    // With neither UUID nor label, the old mount point is all that is left to go by, and SINNOMBRE
    // is still mounted there.
    QTest::newRow("volume unidentifiable, still where it was")
        << false << "/media/ana/SINNOMBRE/x" << QStringList{"", "", "/media/ana/SINNOMBRE", "/", "x"}
        << "/media/ana/SINNOMBRE/" << "/media/ana/SINNOMBRE/x" << "";
    QTest::newRow("path not under the old mount point: no record of it, taken as written")
        << false << "/srv/otra/Respaldo" << QStringList() << "/media/ana/BACKUP1/" << "/srv/otra/Respaldo" << "";
    // The UUID fits two mounts, and BACKUP1 is even the drive that came in. The recorded root
    // /fotos must pick /srv/fotos.
    QTest::newRow("a part of the volume mounted on its own: the same part")
        << false << "/srv/fotos/2024" << QStringList{"1A2B-3C4D", "BACKUP", "/srv/fotos", "/fotos", "2024"}
        << "/media/ana/BACKUP1/" << "/srv/fotos/2024" << "";
    // This is the same directory on the disk as in the row above, but recorded from root /, so it
    // goes to BACKUP1 and not to /srv/fotos.
    QTest::newRow("a folder of that part, recorded through the whole volume")
        << false << "/media/ana/BACKUP/fotos/2024" << QStringList{"1A2B-3C4D", "BACKUP", "/media/ana/BACKUP", "/", "fotos/2024"}
        << "/media/ana/BACKUP1/" << "/media/ana/BACKUP1/fotos/2024" << "";
    QTest::newRow("Windows letters still move without a record")
        << false << "E:\\Respaldos" << QStringList() << "H:\\" << "H:\\Respaldos" << "";
}

void DriveFoldersTest::aFolderFollowsItsVolume()
{
    QFETCH(bool, onSource);
    QFETCH(QString, folder);
    QFETCH(QStringList, recorded);
    QFETCH(QString, drive);
    QFETCH(QString, expected);
    QFETCH(QString, refusal);

    const SyncJob job = onSource ? jobOf(folder, home) : jobOf(home, folder);
    // The home folder always has a record of its own, on the system volume, so place must leave
    // that side alone while it moves the other.
    QList<FolderVolume> records{
        {home, QStringLiteral("aaaa-root"), QString(), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("home/ana/Docs")}};
    if (!recorded.isEmpty())
        records.append({folder, recorded[0], recorded[1], recorded[2], recorded[3], recorded[4]});

    const DriveFolders::Placement placed = DriveFolders::place(job, records, drive, mountsOfNow());
    if (expected.isEmpty()) {
        QVERIFY(!placed.folders);
        QVERIFY2(placed.refusal.contains(refusal), qPrintable(placed.refusal));
        return;
    }
    // On failure this returns from the test, so the folders below are read only when there are
    // some; the refusal is printed as the reason.
    QVERIFY2(placed.folders, qPrintable(placed.refusal));
    const JobFolders wanted = onSource ? JobFolders{expected, home} : JobFolders{home, expected};
    QCOMPARE(placed.folders->sourcePath, wanted.sourcePath);
    QCOMPARE(placed.folders->targetPath, wanted.targetPath);
}

void DriveFoldersTest::theVolumeHoldingAFolderIsTheDeepestMount_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");  // uuid, label, mount point, volume root, path below; empty: none

    QTest::newRow("nested mount points: the deepest")
        << "/media/ana/BACKUP1/Respaldo/2024" << QStringList{"1A2B-3C4D", "BACKUP", "/media/ana/BACKUP1", "/", "Respaldo/2024"};
    // BACKUP10 begins with the text BACKUP1 but is another name, so only whole path parts may
    // match. The next mount up is the tmpfs, which has no UUID or label.
    QTest::newRow("a name that only begins like a mount point")
        << "/media/ana/BACKUP10/x" << QStringList{"", "", "/media/ana", "/", "BACKUP10/x"};
    QTest::newRow("on the system volume") << "/home/ana/Docs" << QStringList{"aaaa-root", "", "/", "/", "home/ana/Docs"};
    QTest::newRow("a bind mount: where on the volume") << "/srv/fotos/2024"
                                                        << QStringList{"1A2B-3C4D", "BACKUP", "/srv/fotos", "/fotos", "2024"};
    // The record keeps the trailing slash in the path as given, while its mount point has none.
    QTest::newRow("the mount point itself") << "/run/media/ana/SOLO_/"
                                            << QStringList{"", "SOLO", "/run/media/ana/SOLO_", "/", ""};
    QTest::newRow("not a path of this system") << "E:\\Respaldos" << QStringList();
}

void DriveFoldersTest::theVolumeHoldingAFolderIsTheDeepestMount()
{
    QFETCH(QString, path);
    QFETCH(QStringList, expected);
    const std::optional<FolderVolume> volume = DriveFolders::volumeOfFolder(path, mountsOfNow());
    if (expected.isEmpty()) {
        QVERIFY(!volume);
        return;
    }
    QVERIFY(volume);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(*volume, (FolderVolume{path, expected[0], expected[1], expected[2], expected[3], expected[4]}));
}

// A folder given through a link (an alias of the mount folder) lies on the
// volume the link leads to; its record keeps the path as it was given.
void DriveFoldersTest::aFolderWrittenThroughALinkIsRecordedWhereItLies()
{
    QTemporaryDir dir;
    // The temporary path may itself run through a link, and the mount point below has to be the
    // resolved path to match.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir(base).mkpath(QStringLiteral("discos/BACKUP/Respaldo")));
    QVERIFY(QFile::link(base + QStringLiteral("/discos"), base + QStringLiteral("/atajo")));
    const QString mountPoint = base + QStringLiteral("/discos/BACKUP");
    FakeMounts mounts;
    // If the link were not followed, the folder would match only / and be recorded with aaaa-root.
    mounts.now = {{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("aaaa-root"), QString()},
                  {mountPoint, QStringLiteral("/"), QStringLiteral("/dev/sdb1"), QStringLiteral("1A2B-3C4D"),
                   QStringLiteral("BACKUP")}};
    platform::replaceMountedVolumes(&mounts);
    // Declared after mounts, so it runs first and the pointer is withdrawn before the fake is
    // destroyed, also when a check returns early.
    const auto restore = qScopeGuard([] { platform::replaceMountedVolumes(nullptr); });

    // Its last folder is not made yet: it will be made on that volume.
    const QString written = base + QStringLiteral("/atajo/BACKUP/Respaldo/nueva");
    // identifyFolders is a coroutine; waitFor runs an event loop until it has its result.
    const QList<FolderVolume> volumes = QCoro::waitFor(DriveFolders::identifyFolders({written}));
    QCOMPARE(volumes, (QList<FolderVolume>{{written, QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP"), mountPoint,
                                            QStringLiteral("/"), QStringLiteral("Respaldo/nueva")}}));
}

// Gives the test a QCoreApplication, which the event loop above needs, without a display. The moc
// include follows because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DriveFoldersTest)
#include "tst_drive_folders.moc"
