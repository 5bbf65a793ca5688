#include "platform/NetworkEvents.h"
#include "platform/linux/NetworkMounts.h"

#include <QDir>
#include <QTest>

using namespace corvane;
using platform::NetworkMountState;

namespace {

const QString mountTable = QStringLiteral(
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "server:/export /mnt/nfs nfs4 rw,hard 0 0\n"
    "//nas/fotos /mnt/mis\\040fotos cifs rw 0 0\n"
    "ana@host:/home/ana /home/ana/remoto fuse.sshfs rw 0 0\n"
    "/dev/sdb1 /mnt/nfs2 ext4 rw 0 0\n"
    "/dev/sdc1 /mnt/nfs/local ext4 rw 0 0\n");

const QString fileSystemsTable = QStringLiteral(
    "# /etc/fstab: static file system information.\n"
    "UUID=1234 / ext4 defaults 0 1\n"
    "\n"
    "backup:/copias   /mnt/copias   nfs   noauto,user  0 0\n"
    "server:/export /mnt/nfs nfs4 defaults 0 0\n");

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

}  // namespace

class TestNetworkPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void networkMountStateOfAFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("mountPoint");
        const int local = int(NetworkMountState::Kind::local);
        const int mounted = int(NetworkMountState::Kind::mounted);
        const int unmounted = int(NetworkMountState::Kind::unmounted);
        QTest::newRow("local disk") << "/home/ana/docs" << local << "";
        QTest::newRow("below an NFS mount") << "/mnt/nfs/proyectos/a" << mounted << "/mnt/nfs";
        QTest::newRow("the mount point itself") << "/mnt/nfs" << mounted << "/mnt/nfs";
        QTest::newRow("a name that only starts like a mount point") << "/mnt/nfs2/x" << local << "";
        QTest::newRow("a local disk mounted inside a share") << "/mnt/nfs/local/x" << local << "";
        QTest::newRow("a space written as \\040") << "/mnt/mis fotos/2024" << mounted << "/mnt/mis fotos";
        QTest::newRow("sshfs in a home folder") << "/home/ana/remoto/" << mounted << "/home/ana/remoto";
        QTest::newRow("listed in fstab, not mounted") << "/mnt/copias/diario" << unmounted << "/mnt/copias";
        QTest::newRow("a relative path") << "mnt/nfs/a" << local << "";
    }

    void networkMountStateOfAFolder()
    {
        QFETCH(QString, folder);
        QFETCH(int, kind);
        QFETCH(QString, mountPoint);
        const NetworkMountState state = platform::networkMountState(folder, mountTable, fileSystemsTable);
        QCOMPARE(int(state.kind), kind);
        QCOMPARE(state.mountPoint, mountPoint);
    }

    void networkSharesOfThisMachine()
    {
        // The test's own folder is on whatever this machine has; a folder
        // nobody mounts anything on is on no share.
        QCOMPARE(platform::systemNetworkShares().reachable(QStringLiteral("/proc/self")), std::nullopt);
    }

    // The kernel's route news: the socket opens, is read on the event loop,
    // and closes again, as often as asked; no change of the network needed.
    void netlinkReaderOpensAndClosesCleanly()
    {
        const qsizetype openBefore = openDescriptors();
        std::unique_ptr<platform::NetworkEvents> events = platform::systemNetworkEvents();
        QVERIFY(!events->isRunning());
        int reports = 0;
        QCOMPARE(events->start([&reports] { ++reports; }), QString());
        QVERIFY(events->isRunning());
        QTest::qWait(50);  // the event loop reads whatever the system says meanwhile
        events->stop();
        QVERIFY(!events->isRunning());
        events->stop();
        QCOMPARE(events->start([] {}), QString());
        QVERIFY(events->isRunning());
        // Destroyed while running: the socket is closed with it.
        events.reset();
        QCOMPARE(openDescriptors(), openBefore);
    }
};

QTEST_GUILESS_MAIN(TestNetworkPlatform)
#include "tst_network_platform.moc"
