#include "triggers/UsbDetector.h"

#include <QTest>

using namespace corvane;
using platform::MountedDrive;

namespace {

class FakeDriveList final : public platform::DriveList {
public:
    QList<MountedDrive> drives;
    bool failing = false;

    QList<MountedDrive> currentDrives() const override
    {
        if (failing)
            throw platform::DriveListError("tabla de montajes ilegible");
        return drives;
    }
};

MountedDrive drive(const QString& root, const QString& label, std::optional<quint32> serial, int type = 2)
{
    return MountedDrive{root, label, serial, type};
}

}  // namespace

class UsbDetectorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void deviceForms_data();
    void deviceForms();
    void equalityIgnoresType();
    void eventForms();
    void presentAtStartGiveNoEvents();
    void insertedThenRemoved();
    void relabelIsInsertedThenRemoved();
    void eventsFollowListOrders();
    void failedPollChangesNothing();
    void failedBaselineIsTakenAtTheNextGoodPoll();
    void restartTakesANewBaseline();
    void subscribersHearOnlyWhileSubscribed();
    void timerPolls();

private:
    void start();
    // Runs one poll and returns what the subscriber heard after it.
    QList<UsbDeviceEvent> poll();

    FakeDriveList m_drives;
    std::unique_ptr<UsbDetector> m_detector;
    QList<UsbDeviceEvent> m_heard;
};

void UsbDetectorTest::init()
{
    m_drives = FakeDriveList{};
    m_heard.clear();
    m_detector = std::make_unique<UsbDetector>(&m_drives, 60'000);
    m_detector->onUsbEvent(this, [this](const UsbDeviceEvent& event) { m_heard.append(event); });
}

void UsbDetectorTest::start()
{
    m_detector->startMonitoring();
    QVERIFY(m_detector->isMonitoring());
}

QList<UsbDeviceEvent> UsbDetectorTest::poll()
{
    m_heard.clear();
    m_detector->_checkDrives();
    // Delivered after the poll, not inside it.
    if (!m_heard.isEmpty())
        return {};
    QCoreApplication::processEvents();
    return m_heard;
}

void UsbDetectorTest::deviceForms_data()
{
    QTest::addColumn<MountedDrive>("drive");
    QTest::addColumn<QString>("text");
    QTest::newRow("labelled") << drive("/media/ana/BACKUP/", "BACKUP", 0x1A2B3C4D)
                              << "UsbDevice(/media/ana/BACKUP/, Label: BACKUP, S/N: 1A2B-3C4D, Type: 2)";
    QTest::newRow("short serial padded") << drive("/mnt/d/", "D", 0xAB12CD, 3)
                                         << "UsbDevice(/mnt/d/, Label: D, S/N: 00AB-12CD, Type: 3)";
    QTest::newRow("no label, no serial") << drive("/mnt/x/", QString(), std::nullopt)
                                         << "UsbDevice(/mnt/x/, Label: Unlabeled, S/N: 0000-0000, Type: 2)";
    QTest::newRow("lower-case hex made upper") << drive("/mnt/y/", "y", 0xabcdef01)
                                               << "UsbDevice(/mnt/y/, Label: y, S/N: ABCD-EF01, Type: 2)";
}

void UsbDetectorTest::deviceForms()
{
    QFETCH(MountedDrive, drive);
    QFETCH(QString, text);
    QCOMPARE(UsbDevice::fromDrive(drive).toString(), text);
}

void UsbDetectorTest::equalityIgnoresType()
{
    const UsbDevice removable(QStringLiteral("/mnt/a/"), QStringLiteral("A"), QStringLiteral("0000-0001"), 2);
    const UsbDevice fixed(QStringLiteral("/mnt/a/"), QStringLiteral("A"), QStringLiteral("0000-0001"), 3);
    const UsbDevice relabelled(QStringLiteral("/mnt/a/"), QStringLiteral("B"), QStringLiteral("0000-0001"), 2);
    QCOMPARE(removable, fixed);
    QCOMPARE(qHash(removable), qHash(fixed));
    QVERIFY(!(removable == relabelled));
    QCOMPARE(QSet<UsbDevice>({removable, fixed, relabelled}).size(), 2);
}

void UsbDetectorTest::eventForms()
{
    const UsbDevice device(QStringLiteral("/media/ana/BACKUP/"), QStringLiteral("BACKUP"), QStringLiteral("1A2B-3C4D"), 2);
    QCOMPARE((UsbDeviceEvent{device, UsbEventType::inserted}).toString(),
             QStringLiteral("UsbDeviceEvent(INSERTED: /media/ana/BACKUP/ [BACKUP])"));
    QCOMPARE((UsbDeviceEvent{device, UsbEventType::removed}).toString(),
             QStringLiteral("UsbDeviceEvent(REMOVED: /media/ana/BACKUP/ [BACKUP])"));
    QCOMPARE(toString(UsbEventType::inserted), QStringLiteral("UsbEventType.inserted"));
    QCOMPARE(toString(UsbEventType::removed), QStringLiteral("UsbEventType.removed"));
}

void UsbDetectorTest::presentAtStartGiveNoEvents()
{
    m_drives.drives = {drive("/mnt/datos/", "DATOS", 1, 3), drive("/media/ana/SSD_EXT/", "SSD_EXT", 2)};
    start();
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    QCOMPARE(m_detector->knownDrives().size(), 2);
}

void UsbDetectorTest::insertedThenRemoved()
{
    start();
    const MountedDrive stick = drive("/media/ana/BACKUP/", "BACKUP", 0x1A2B3C4D);
    const UsbDevice device = UsbDevice::fromDrive(stick);
    m_drives.drives = {stick};
    QCOMPARE(poll(), (QList<UsbDeviceEvent>{{device, UsbEventType::inserted}}));
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    m_drives.drives.clear();
    QCOMPARE(poll(), (QList<UsbDeviceEvent>{{device, UsbEventType::removed}}));
}

void UsbDetectorTest::relabelIsInsertedThenRemoved()
{
    m_drives.drives = {drive("/media/ana/stick/", "VIEJO", 7)};
    start();
    m_drives.drives = {drive("/media/ana/stick/", "NUEVO", 7)};
    const QList<UsbDeviceEvent> events = poll();
    QCOMPARE(events.size(), 2);
    QVERIFY(events[0].type == UsbEventType::inserted);
    QCOMPARE(events[0].device.label(), QStringLiteral("NUEVO"));
    QVERIFY(events[1].type == UsbEventType::removed);
    QCOMPARE(events[1].device.label(), QStringLiteral("VIEJO"));
}

void UsbDetectorTest::eventsFollowListOrders()
{
    m_drives.drives = {drive("/a/", "A", 1), drive("/b/", "B", 2), drive("/c/", "C", 3)};
    start();
    m_drives.drives = {drive("/z/", "Z", 26), drive("/b/", "B", 2), drive("/y/", "Y", 25)};
    QStringList texts;
    for (const UsbDeviceEvent& event : poll())
        texts.append(event.toString());
    QCOMPARE(texts, (QStringList{"UsbDeviceEvent(INSERTED: /z/ [Z])", "UsbDeviceEvent(INSERTED: /y/ [Y])",
                                 "UsbDeviceEvent(REMOVED: /a/ [A])", "UsbDeviceEvent(REMOVED: /c/ [C])"}));
}

void UsbDetectorTest::failedPollChangesNothing()
{
    m_drives.drives = {drive("/media/ana/BACKUP/", "BACKUP", 1)};
    start();
    m_drives.failing = true;
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    QCOMPARE(m_detector->knownDrives().size(), 1);
    m_drives.failing = false;
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
}

void UsbDetectorTest::failedBaselineIsTakenAtTheNextGoodPoll()
{
    m_drives.drives = {drive("/media/ana/BACKUP/", "BACKUP", 1)};
    m_drives.failing = true;
    start();
    m_drives.failing = false;
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    m_drives.drives.clear();
    QCOMPARE(poll().size(), 1);
}

void UsbDetectorTest::restartTakesANewBaseline()
{
    start();
    m_detector->stopMonitoring();
    QVERIFY(!m_detector->isMonitoring());
    m_drives.drives = {drive("/media/ana/BACKUP/", "BACKUP", 1)};
    start();
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
}

void UsbDetectorTest::subscribersHearOnlyWhileSubscribed()
{
    start();
    QList<UsbDeviceEvent> second;
    UsbDetector::Subscription subscription =
        m_detector->onUsbEvent(this, [&](const UsbDeviceEvent& event) { second.append(event); });
    m_drives.drives = {drive("/a/", "A", 1)};
    m_detector->_checkDrives();
    // Cancelled after the poll but before delivery: nothing arrives.
    subscription.cancel();
    QVERIFY(!subscription.isActive());
    QList<UsbDeviceEvent> late;
    m_detector->onUsbEvent(this, [&](const UsbDeviceEvent& event) { late.append(event); });
    QCoreApplication::processEvents();
    QCOMPARE(m_heard.size(), 1);
    QVERIFY(second.isEmpty());
    QVERIFY(late.isEmpty());  // published before it subscribed
}

void UsbDetectorTest::timerPolls()
{
    m_detector = std::make_unique<UsbDetector>(&m_drives, 20);
    m_detector->onUsbEvent(this, [this](const UsbDeviceEvent& event) { m_heard.append(event); });
    start();
    m_drives.drives = {drive("/media/ana/BACKUP/", "BACKUP", 1)};
    QTRY_COMPARE(m_heard.size(), 1);
    m_detector->stopMonitoring();
    m_drives.drives.clear();
    QTest::qWait(100);
    QCOMPARE(m_heard.size(), 1);
}

QTEST_GUILESS_MAIN(UsbDetectorTest)
#include "tst_usb_detector.moc"
