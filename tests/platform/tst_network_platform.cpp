/*
 * Checks which share a folder lies on, when the kernel's route news means that a connection came
 * up, and that the reader of this news leaves no descriptor open. The first check works on two
 * tables given as text. For the second, link(), address() and route() build netlink messages
 * through message(), and NetlinkNews reads them in order, since what it tells of a carrier depends
 * on earlier reads. The last two tests ask the running system and need no change of its network.
 */
#include "platform/NetworkEvents.h"
#include "platform/linux/NetlinkNews.h"
#include "platform/linux/NetworkMounts.h"

#include <QDir>
#include <QTest>

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

using namespace corvane;
using platform::NetworkMountState;

namespace {

// The two last lines are traps: /mnt/nfs2 shares its first letters with the share /mnt/nfs without
// lying below it, and /mnt/nfs/local is a local disk inside that share.
const QString mountTable = QStringLiteral(
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "server:/export /mnt/nfs nfs4 rw,hard 0 0\n"
    "//nas/fotos /mnt/mis\\040fotos cifs rw 0 0\n"
    "ana@host:/home/ana /home/ana/remoto fuse.sshfs rw 0 0\n"
    "/dev/sdb1 /mnt/nfs2 ext4 rw 0 0\n"
    "/dev/sdc1 /mnt/nfs/local ext4 rw 0 0\n");

// /mnt/copias stands only here, so it counts as unmounted; /mnt/nfs stands in both tables and must
// count as mounted. The comment and the blank line have to be skipped.
const QString fileSystemsTable = QStringLiteral(
    "# /etc/fstab: static file system information.\n"
    "UUID=1234 / ext4 defaults 0 1\n"
    "\n"
    "backup:/copias   /mnt/copias   nfs   noauto,user  0 0\n"
    "server:/export /mnt/nfs nfs4 defaults 0 0\n");

// One message of the kernel's route news, as a read hands it over.
template <typename Payload>
QByteArray message(quint16 type, const Payload& payload)
{
    // NLMSG_SPACE includes the padding up to the next message, so messages joined with + start
    // where a reader looks for them. nlmsg_len leaves the padding out. An address message takes 16
    // bytes of header and 8 of payload, 24 in all.
    QByteArray bytes(NLMSG_SPACE(sizeof(Payload)), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(bytes.data());
    header->nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    header->nlmsg_type = type;
    // Copies the raw bytes, so Payload must be a plain kernel struct.
    std::memcpy(NLMSG_DATA(header), &payload, sizeof(Payload));
    return bytes;
}

// IFF_UP alone, as the rows below use it, is an interface switched on but without carrier.
constexpr unsigned carrier = IFF_UP | (1u << 16);  // up, with IFF_LOWER_UP

QByteArray link(int index, unsigned flags, quint16 type = RTM_NEWLINK)
{
    ifinfomsg payload{};
    payload.ifi_index = index;
    payload.ifi_flags = flags;
    return message(type, payload);
}

QByteArray address(unsigned char scope, quint16 type = RTM_NEWADDR)
{
    ifaddrmsg payload{};
    payload.ifa_family = AF_INET;
    payload.ifa_scope = scope;
    return message(type, payload);
}

// A destination length of 0 matches every address, which makes it a default route; 24 is a subnet.
QByteArray route(unsigned char destinationLength, unsigned char table, quint16 type = RTM_NEWROUTE)
{
    rtmsg payload{};
    payload.rtm_family = AF_INET;
    payload.rtm_dst_len = destinationLength;
    payload.rtm_table = table;
    return message(type, payload);
}

qsizetype openDescriptors()
{
    // Sockets appear only with QDir::System. The descriptor that the listing itself opens is in
    // every count alike, so comparing two counts cancels it out.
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
        // A mount point has to match whole path parts, not just the first letters.
        QTest::newRow("a name that only starts like a mount point") << "/mnt/nfs2/x" << local << "";
        // Both /mnt/nfs and /mnt/nfs/local hold this folder; the longer one decides, and it is
        // ext4.
        QTest::newRow("a local disk mounted inside a share") << "/mnt/nfs/local/x" << local << "";
        QTest::newRow("a space written as \\040") << "/mnt/mis fotos/2024" << mounted << "/mnt/mis fotos";
        QTest::newRow("sshfs in a home folder") << "/home/ana/remoto/" << mounted << "/home/ana/remoto";
        QTest::newRow("listed in fstab, not mounted") << "/mnt/copias/diario" << unmounted << "/mnt/copias";
        // Stays local although it would lie on the share if a slash stood before it.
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

    void netlinkNewsOfAConnection_data()
    {
        // Reads one after the other; what the last one tells.
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<bool>("connectionUp");
        QTest::newRow("a global address") << QList<QByteArray>{address(RT_SCOPE_UNIVERSE)} << true;
        QTest::newRow("a link-local address") << QList<QByteArray>{address(RT_SCOPE_LINK)} << false;
        QTest::newRow("the loopback address") << QList<QByteArray>{address(RT_SCOPE_HOST)} << false;
        QTest::newRow("an address removed") << QList<QByteArray>{address(RT_SCOPE_UNIVERSE, RTM_DELADDR)} << false;
        QTest::newRow("a default route") << QList<QByteArray>{route(0, RT_TABLE_MAIN)} << true;
        QTest::newRow("a route to a subnet") << QList<QByteArray>{route(24, RT_TABLE_MAIN)} << false;
        QTest::newRow("a default route of the local table") << QList<QByteArray>{route(0, RT_TABLE_LOCAL)} << false;
        QTest::newRow("a default route removed") << QList<QByteArray>{route(0, RT_TABLE_MAIN, RTM_DELROUTE)} << false;
        // Nothing is known of the link before, so the carrier may have been there all along; only
        // a change from without to with carrier counts.
        QTest::newRow("first news of a link with carrier") << QList<QByteArray>{link(2, carrier)} << false;
        QTest::newRow("carrier regained") << QList<QByteArray>{link(2, IFF_UP), link(2, carrier)} << true;
        QTest::newRow("carrier lost") << QList<QByteArray>{link(2, carrier), link(2, IFF_UP)} << false;
        QTest::newRow("still has its carrier") << QList<QByteArray>{link(2, carrier), link(2, carrier)} << false;
        // The state is kept per interface: what is known of 2 says nothing about 3.
        QTest::newRow("another interface's carrier")
            << QList<QByteArray>{link(2, IFF_UP), link(3, carrier)} << false;
        QTest::newRow("the loopback comes up")
            << QList<QByteArray>{link(1, IFF_LOOPBACK), link(1, IFF_LOOPBACK | carrier)} << false;
        // The removal must make the reader forget link 2. Otherwise its old state without carrier
        // would turn the last message into a carrier regained.
        QTest::newRow("a link removed and back with carrier")
            << QList<QByteArray>{link(2, IFF_UP), link(2, 0, RTM_DELLINK), link(2, carrier)} << false;
        // The subnet route after the address must not undo what the address told.
        QTest::newRow("the news in the middle of a read")
            << QList<QByteArray>{route(24, RT_TABLE_MAIN) + address(RT_SCOPE_UNIVERSE) + route(32, RT_TABLE_MAIN)}
            << true;
        QTest::newRow("a carrier in a read with other news")
            << QList<QByteArray>{link(2, IFF_UP) + address(RT_SCOPE_LINK), link(2, carrier) + route(24, RT_TABLE_MAIN)}
            << true;
        // 20 bytes of a message whose header says 24: it must be dropped, not read past its end.
        QTest::newRow("a message cut short") << QList<QByteArray>{address(RT_SCOPE_UNIVERSE).left(20)} << false;
    }

    void netlinkNewsOfAConnection()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(bool, connectionUp);
        // One reader for all the reads of a row, as it has to remember the links between them.
        platform::NetlinkNews news;
        bool last = false;
        // Only the answer to the last read counts; the ones before it just set the state. The size
        // is passed along because the messages contain zero bytes.
        for (const QByteArray& read : reads)
            last = news.tellsConnectionUp(read.constData(), int(read.size()));
        QCOMPARE(last, connectionUp);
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
        // Taken before the reader exists, so that anything it leaves open raises the later count.
        const qsizetype openBefore = openDescriptors();
        std::unique_ptr<platform::NetworkEvents> events = platform::systemNetworkEvents();
        QVERIFY(!events->isRunning());
        int reports = 0;
        // start() returns the error's text; an empty one means success.
        QCOMPARE(events->start([&reports] { ++reports; }), QString());
        QVERIFY(events->isRunning());
        QTest::qWait(50);  // the event loop reads whatever the system says meanwhile
        events->stop();
        QVERIFY(!events->isRunning());
        // Stopping a reader that is already stopped must do no harm, and it must still start again
        // afterwards.
        events->stop();
        QCOMPARE(events->start([] {}), QString());
        QVERIFY(events->isRunning());
        // Destroyed while running: the socket is closed with it.
        events.reset();
        // Covers both ways of closing: a socket left by stop() or by the destructor would make the
        // count higher.
        QCOMPARE(openDescriptors(), openBefore);
    }
};

QTEST_GUILESS_MAIN(TestNetworkPlatform)
#include "tst_network_platform.moc"
