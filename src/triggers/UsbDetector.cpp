/*
 * Polls the drive list on a timer and turns the differences between two good polls into inserted
 * and removed events. Each tick reads the list on a separate thread, and a future watcher brings
 * the result back to the detector's thread, where it is compared and published. The in-flight flag
 * holds polls to one at a time, and the generation number tells a current result from one that a
 * stop has overtaken. Subscribers share an entry with their subscription handle and receive events
 * through the event queue.
 */
#include "triggers/UsbDetector.h"

#include "platform/OwnThread.h"

#include <QFutureWatcher>
#include <QSet>

namespace corvane {

void UsbDetector::Subscription::cancel()
{
    // Clears the flag shared with the detector, which also silences events already queued. The
    // entry itself is removed at the next publish.
    if (m_entry)
        m_entry->active = false;
}

bool UsbDetector::Subscription::isActive() const
{
    return m_entry && m_entry->active;
}

UsbDetector& UsbDetector::instance()
{
    static UsbDetector _instance;
    return _instance;
}

UsbDetector::UsbDetector(const platform::DriveList* drives, int pollMs, QObject* parent)
    : QObject(parent), _drives(drives ? *drives : platform::systemDriveList())
{
    _timer.setInterval(pollMs);
    connect(&_timer, &QTimer::timeout, this, &UsbDetector::_checkDrives);
}

UsbDetector::Subscription UsbDetector::onUsbEvent(QObject* context, Listener listener)
{
    auto entry = std::make_shared<Subscription::Entry>();
    // Without a context the detector stands in, so the listener can be called for as long as the
    // detector exists.
    entry->context = context ? context : this;
    entry->listener = std::move(listener);
    _subscribers.push_back(entry);
    return Subscription(entry);
}

void UsbDetector::startMonitoring()
{
    if (_isMonitoring)
        return;
    _isMonitoring = true;
    // The first list that comes back is the baseline, not a burst of
    // insertions; the drives present now produce no events.
    _hasBaseline = false;
    // Polls at once, so the baseline does not have to wait a full interval.
    _checkDrives();
    _timer.start();
}

void UsbDetector::stopMonitoring()
{
    _timer.stop();
    _isMonitoring = false;
    ++_generation;
    _pollInFlight = false;
}

std::optional<QList<UsbDevice>> UsbDetector::_getCurrentDrives(const platform::DriveList& drives)
{
    QList<platform::MountedDrive> mounted;
    try {
        mounted = drives.currentDrives();
    } catch (...) {
        // Failure is kept apart from an empty list, which would mean that every known drive was
        // removed.
        return std::nullopt;
    }
    QList<UsbDevice> devices;
    QSet<UsbDevice> seen;
    for (const platform::MountedDrive& drive : mounted) {
        UsbDevice device = UsbDevice::fromDrive(drive);
        if (!seen.contains(device)) {
            seen.insert(device);
            devices.append(std::move(device));
        }
    }
    return devices;
}

void UsbDetector::_checkDrives()
{
    if (_pollInFlight)
        return;
    _pollInFlight = true;
    const quint64 generation = _generation;
    const platform::DriveList* drives = &_drives;
    using Drives = std::optional<QList<UsbDevice>>;
    QFuture<Drives> read = platform::runOnOwnThread([drives] { return _getCurrentDrives(*drives); });
    auto* watcher = new QFutureWatcher<Drives>(this);
    connect(watcher, &QFutureWatcher<Drives>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A poll begun in generation 0 and finished after a stop finds 1 and leaves. It must not
        // clear the in-flight flag, which may by now belong to a newer poll.
        if (generation != _generation)
            return;
        _pollInFlight = false;
        Drives current;
        try {
            current = watcher->result();
        } catch (...) {
            // No thread to read on: a failed poll.
        }
        _compareDrives(current);
        Q_EMIT pollFinished();
    });
    // Set after the connection, so that a read which has already finished is still signalled.
    watcher->setFuture(read);
}

void UsbDetector::_compareDrives(const std::optional<QList<UsbDevice>>& current)
{
    // A list that could not be read says nothing about the drives: reading
    // it as "all removed" would start every drive-triggered job again.
    if (!current)
        return;
    if (!_hasBaseline) {
        _knownDrives = *current;
        _hasBaseline = true;
        return;
    }
    // With A and B known and B and C present, C is published as inserted, then A as removed. A
    // changed label makes a device unequal to its former self, so it gives both events for the
    // same path.
    const QSet<UsbDevice> known(_knownDrives.cbegin(), _knownDrives.cend());
    const QSet<UsbDevice> present(current->cbegin(), current->cend());
    for (const UsbDevice& device : *current) {
        if (!known.contains(device))
            publish({device, UsbEventType::inserted});
    }
    for (const UsbDevice& device : std::as_const(_knownDrives)) {
        if (!present.contains(device))
            publish({device, UsbEventType::removed});
    }
    _knownDrives = *current;
}

void UsbDetector::publish(const UsbDeviceEvent& event)
{
    // Clears out cancelled entries and those whose context was destroyed, so the calls below have
    // an object to post to.
    std::erase_if(_subscribers, [](const auto& entry) { return !entry->active || !entry->context; });
    for (const std::shared_ptr<Subscription::Entry>& entry : _subscribers) {
        QMetaObject::invokeMethod(
            entry->context,
            [entry, event] {
                // Tested again on delivery, because the subscription may be cancelled while the
                // event waits in the queue.
                if (entry->active)
                    entry->listener(event);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace corvane
