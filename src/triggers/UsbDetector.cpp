#include "triggers/UsbDetector.h"

#include <QSet>

namespace corvane {

void UsbDetector::Subscription::cancel()
{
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
    const std::optional<QList<UsbDevice>> current = _getCurrentDrives();
    _knownDrives = current.value_or(QList<UsbDevice>{});
    _hasBaseline = current.has_value();
    _timer.start();
}

void UsbDetector::stopMonitoring()
{
    _timer.stop();
    _isMonitoring = false;
}

std::optional<QList<UsbDevice>> UsbDetector::_getCurrentDrives() const
{
    QList<platform::MountedDrive> drives;
    try {
        drives = _drives.currentDrives();
    } catch (...) {
        return std::nullopt;
    }
    QList<UsbDevice> devices;
    QSet<UsbDevice> seen;
    for (const platform::MountedDrive& drive : drives) {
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
    const std::optional<QList<UsbDevice>> current = _getCurrentDrives();
    // A list that could not be read says nothing about the drives: reading
    // it as "all removed" would start every drive-triggered job again.
    if (!current)
        return;
    if (!_hasBaseline) {
        _knownDrives = *current;
        _hasBaseline = true;
        return;
    }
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
    std::erase_if(_subscribers, [](const auto& entry) { return !entry->active || !entry->context; });
    for (const std::shared_ptr<Subscription::Entry>& entry : _subscribers) {
        QMetaObject::invokeMethod(
            entry->context,
            [entry, event] {
                if (entry->active)
                    entry->listener(event);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace corvane
