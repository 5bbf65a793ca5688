/*
 * Checks which events the detector publishes as the list of mounted drives changes. A fake drive
 * list stands in for the system; the detector reads it on its own poll thread and compares it with
 * the drives it knew. Monitoring begins with a baseline poll, and later polls give insertions and
 * removals, which reach subscribers after pollFinished. Most tests call start(), change the fake
 * list and call poll(), which asks for one poll and returns what was heard. The last two tests use
 * the real timer and a slow device.
 */
#include "triggers/UsbDetector.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace corvane;
using platform::MountedDrive;

namespace {

// Read on the detector's poll thread while the test changes it: guarded.
class FakeDriveList final : public platform::DriveList {
public:
    void set(QList<MountedDrive> list)
    {
        QMutexLocker lock(&m_mutex);
        m_drives = std::move(list);
    }
    void setFailing(bool failing)
    {
        QMutexLocker lock(&m_mutex);
        m_failing = failing;
    }
    // Each read first sleeps this long, as a device that answers slowly.
    void setDelayMs(int delayMs)
    {
        QMutexLocker lock(&m_mutex);
        m_delayMs = delayMs;
    }
    QThread* lastReader() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastReader;
    }
    // Counts reads that have begun, including those still sleeping or about to fail.
    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

    // Runs in two locked steps with the sleep between them. The reader and the count are noted
    // first, so the test can see a read that has not finished.
    QList<MountedDrive> currentDrives() const override
    {
        int delayMs = 0;
        {
            QMutexLocker lock(&m_mutex);
            delayMs = m_delayMs;
            m_lastReader = QThread::currentThread();
            ++m_reads;
        }
        // Slept without the lock; otherwise set() or reads() on the test's thread would block for
        // as long as the device takes.
        QThread::msleep(delayMs);
        // The list is taken after the sleep, so a change made during the delay is part of this
        // read.
        QMutexLocker lock(&m_mutex);
        if (m_failing)
            throw platform::DriveListError("tabla de montajes ilegible");
        return m_drives;
    }

private:
    // Mutable, like the two notes below, because currentDrives() is const but has to lock and
    // record.
    mutable QMutex m_mutex;
    QList<MountedDrive> m_drives;
    bool m_failing = false;
    int m_delayMs = 0;
    mutable QThread* m_lastReader = nullptr;
    mutable int m_reads = 0;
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
    void pollsRunOffTheUiThreadAndStillPublish();

private:
    void start();
    // Runs one poll and returns what the subscriber heard after it.
    QList<UsbDeviceEvent> poll();

    std::unique_ptr<UsbDetector> m_detector;
    FakeDriveList m_drives;
    QList<UsbDeviceEvent> m_heard;
};

void UsbDetectorTest::init()
{
    // The detector of the previous test goes first, so that it does not see the changes made to
    // the list below.
    m_detector.reset();
    m_drives.set({});
    m_drives.setFailing(false);
    m_drives.setDelayMs(0);
    m_heard.clear();
    // With a minute between timer polls, the tests decide themselves when to poll.
    m_detector = std::make_unique<UsbDetector>(&m_drives, 60'000);
    // The returned subscription is dropped and stays in force; it ends through cancel(), not when
    // the handle is destroyed.
    m_detector->onUsbEvent(this, [this](const UsbDeviceEvent& event) { m_heard.append(event); });
}

void UsbDetectorTest::start()
{
    // Made before monitoring starts, so the baseline's signal cannot be missed. That signal comes
    // after a failed read too.
    QSignalSpy baseline(m_detector.get(), &UsbDetector::pollFinished);
    m_detector->startMonitoring();
    QVERIFY(m_detector->isMonitoring());
    QVERIFY(baseline.wait(5000));
}

QList<UsbDeviceEvent> UsbDetectorTest::poll()
{
    m_heard.clear();
    bool heardDuringThePoll = false;
    // Looks at the heard events at the moment the poll finishes; a list already filled then means
    // they were delivered too early.
    const QMetaObject::Connection finished = connect(m_detector.get(), &UsbDetector::pollFinished, this,
                                                     [&] { heardDuringThePoll = !m_heard.isEmpty(); });
    QSignalSpy done(m_detector.get(), &UsbDetector::pollFinished);
    m_detector->_checkDrives();
    const bool polled = done.wait(5000);
    // The connected lambda refers to a local variable, so it must not outlive this call.
    disconnect(finished);
    // Delivered after the poll, not inside it.
    if (!polled || heardDuringThePoll) {
        // QVERIFY cannot be used in a function that returns a value, so a failure is returned as
        // an event with the reason in place of the root.
        const UsbDevice marker(QString::fromLatin1(polled ? "(heard during the poll)" : "(no poll)"), QString(),
                               QString(), 0);
        return {UsbDeviceEvent{marker, UsbEventType::removed}};
    }
    // Delivers the events that the poll has queued.
    QCoreApplication::processEvents();
    return m_heard;
}

void UsbDetectorTest::deviceForms_data()
{
    QTest::addColumn<MountedDrive>("drive");
    QTest::addColumn<QString>("text");
    QTest::newRow("labelled") << drive("/media/ana/BACKUP/", "BACKUP", 0x1A2B3C4D)
                              << "UsbDevice(/media/ana/BACKUP/, Label: BACKUP, S/N: 1A2B-3C4D, Type: 2)";
    // Serials are padded to eight hex digits before they are split: AB12CD becomes 00AB-12CD.
    QTest::newRow("short serial padded") << drive("/mnt/d/", "D", 0xAB12CD, 3)
                                         << "UsbDevice(/mnt/d/, Label: D, S/N: 00AB-12CD, Type: 3)";
    // A missing label and a missing serial get fixed texts instead of being left blank.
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
    // Equal devices must hash alike, or a QSet could hold both.
    QCOMPARE(qHash(removable), qHash(fixed));
    QVERIFY(!(removable == relabelled));
    // Three devices go in and two stay: the first two differ in type alone, the third in its
    // label.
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
    // The type's own text is a different form from the upper-case word used inside an event.
    QCOMPARE(toString(UsbEventType::removed), QStringLiteral("UsbEventType.removed"));
}

void UsbDetectorTest::presentAtStartGiveNoEvents()
{
    m_drives.set({drive("/mnt/datos/", "DATOS", 1, 3), drive("/media/ana/SSD_EXT/", "SSD_EXT", 2)});
    start();
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    // The drives are known, though nobody was told about them; both types are kept.
    QCOMPARE(m_detector->knownDrives().size(), 2);
}

void UsbDetectorTest::insertedThenRemoved()
{
    start();
    const MountedDrive stick = drive("/media/ana/BACKUP/", "BACKUP", 0x1A2B3C4D);
    const UsbDevice device = UsbDevice::fromDrive(stick);
    m_drives.set({stick});
    QCOMPARE(poll(), (QList<UsbDeviceEvent>{{device, UsbEventType::inserted}}));
    // Nothing changed since the last poll, so the insertion is not repeated.
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    m_drives.set({});
    QCOMPARE(poll(), (QList<UsbDeviceEvent>{{device, UsbEventType::removed}}));
}

// The label is part of a device's identity. The same root and serial under a new label are
// therefore a new device, and the old one is gone.
void UsbDetectorTest::relabelIsInsertedThenRemoved()
{
    m_drives.set({drive("/media/ana/stick/", "VIEJO", 7)});
    start();
    m_drives.set({drive("/media/ana/stick/", "NUEVO", 7)});
    const QList<UsbDeviceEvent> events = poll();
    QCOMPARE(events.size(), 2);
    QVERIFY(events[0].type == UsbEventType::inserted);
    QCOMPARE(events[0].device.label(), QStringLiteral("NUEVO"));
    QVERIFY(events[1].type == UsbEventType::removed);
    QCOMPARE(events[1].device.label(), QStringLiteral("VIEJO"));
}

void UsbDetectorTest::eventsFollowListOrders()
{
    m_drives.set({drive("/a/", "A", 1), drive("/b/", "B", 2), drive("/c/", "C", 3)});
    start();
    // B is in both lists and stays silent. Z comes before Y on purpose, to show that the events
    // are not sorted.
    m_drives.set({drive("/z/", "Z", 26), drive("/b/", "B", 2), drive("/y/", "Y", 25)});
    QStringList texts;
    for (const UsbDeviceEvent& event : poll())
        texts.append(event.toString());
    // Insertions come first, in the order of the new list, then removals in the order of the old
    // one.
    QCOMPARE(texts, (QStringList{"UsbDeviceEvent(INSERTED: /z/ [Z])", "UsbDeviceEvent(INSERTED: /y/ [Y])",
                                 "UsbDeviceEvent(REMOVED: /a/ [A])", "UsbDeviceEvent(REMOVED: /c/ [C])"}));
}

void UsbDetectorTest::failedPollChangesNothing()
{
    m_drives.set({drive("/media/ana/BACKUP/", "BACKUP", 1)});
    start();
    m_drives.setFailing(true);
    // Treating the failed read as an empty list would report a removal here.
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    QCOMPARE(m_detector->knownDrives().size(), 1);
    m_drives.setFailing(false);
    // And it would report an insertion here, once the list can be read again.
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
}

void UsbDetectorTest::failedBaselineIsTakenAtTheNextGoodPoll()
{
    m_drives.set({drive("/media/ana/BACKUP/", "BACKUP", 1)});
    m_drives.setFailing(true);
    start();
    m_drives.setFailing(false);
    // The drive is not announced: the first read that works serves as the baseline.
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
    m_drives.set({});
    // The removal shows that the drive had become known in the poll before.
    QCOMPARE(poll().size(), 1);
}

void UsbDetectorTest::restartTakesANewBaseline()
{
    start();
    m_detector->stopMonitoring();
    QVERIFY(!m_detector->isMonitoring());
    // Mounted while nothing was watching, so it belongs to the new baseline and is not an
    // insertion.
    m_drives.set({drive("/media/ana/BACKUP/", "BACKUP", 1)});
    start();
    QCOMPARE(poll(), QList<UsbDeviceEvent>{});
}

void UsbDetectorTest::subscribersHearOnlyWhileSubscribed()
{
    start();
    QList<UsbDeviceEvent> second;
    UsbDetector::Subscription subscription =
        m_detector->onUsbEvent(this, [&](const UsbDeviceEvent& event) { second.append(event); });
    m_drives.set({drive("/a/", "A", 1)});
    QSignalSpy polled(m_detector.get(), &UsbDetector::pollFinished);
    // Asked for directly, because poll() would also deliver the events, and this test needs the
    // moment before that.
    m_detector->_checkDrives();
    QVERIFY(polled.wait(5000));
    // Cancelled after the poll but before delivery: nothing arrives.
    subscription.cancel();
    QVERIFY(!subscription.isActive());
    QList<UsbDeviceEvent> late;
    m_detector->onUsbEvent(this, [&](const UsbDeviceEvent& event) { late.append(event); });
    QCoreApplication::processEvents();
    // The first subscriber did get the event, so the two empty lists below are not due to a poll
    // that found nothing.
    QCOMPARE(m_heard.size(), 1);
    QVERIFY(second.isEmpty());
    QVERIFY(late.isEmpty());  // published before it subscribed
}

void UsbDetectorTest::timerPolls()
{
    // Replaces the detector from init() with one that polls every 20 ms. It is a new object and
    // needs its own subscription.
    m_detector = std::make_unique<UsbDetector>(&m_drives, 20);
    m_detector->onUsbEvent(this, [this](const UsbDeviceEvent& event) { m_heard.append(event); });
    start();
    m_drives.set({drive("/media/ana/BACKUP/", "BACKUP", 1)});
    QTRY_COMPARE(m_heard.size(), 1);
    m_detector->stopMonitoring();
    m_drives.set({});
    // Time for about five more polls, had the timer not stopped.
    QTest::qWait(100);
    QCOMPARE(m_heard.size(), 1);
    // A poll may have been under way at the stop, so its end is waited for before the test
    // finishes.
    QTRY_VERIFY(!m_detector->isPolling());
}

void UsbDetectorTest::pollsRunOffTheUiThreadAndStillPublish()
{
    start();
    QVERIFY(m_drives.lastReader() != QThread::currentThread());
    // A device that takes 300 ms to answer: the UI thread's timer keeps
    // firing meanwhile, and a second poll asked for then is not stacked up.
    m_drives.setDelayMs(300);
    const MountedDrive stick = drive("/media/ana/LENTO/", "LENTO", 0x0BADCAFE);
    m_drives.set({stick});
    const int readsBefore = m_drives.reads();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // Some thirty ticks fit into the 300 ms; the check below asks for ten, to leave room on a busy
    // machine.
    ticker.start(10);
    QSignalSpy done(m_detector.get(), &UsbDetector::pollFinished);
    QElapsedTimer asked;
    asked.start();
    m_detector->_checkDrives();
    m_detector->_checkDrives();
    // Far below the 300 ms of the read, so neither call waited for the device.
    QVERIFY2(asked.elapsed() < 100, qPrintable(QString::number(asked.elapsed())));
    QVERIFY(m_detector->isPolling());
    QVERIFY(done.wait(5000));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // Two polls were asked for and one read took place: the second request came while the first
    // was working.
    QCOMPARE(m_drives.reads(), readsBefore + 1);
    QTRY_COMPARE(m_heard.size(), 1);
    QCOMPARE(m_heard.first().device, UsbDevice::fromDrive(stick));
    QVERIFY(m_heard.first().type == UsbEventType::inserted);

    // A poll overtaken by a stop is dropped: the restart's baseline decides.
    m_drives.set({});
    // This read finds the list empty and would report a removal if its result were used.
    m_detector->_checkDrives();
    m_detector->stopMonitoring();
    // Longer than the 300 ms delay, so the dropped read has ended and any event from it would have
    // arrived.
    QTest::qWait(400);
    QCOMPARE(m_heard.size(), 1);
}

// The application object made here supplies the event loop that the timers and queued deliveries
// need.
QTEST_GUILESS_MAIN(UsbDetectorTest)
#include "tst_usb_detector.moc"
