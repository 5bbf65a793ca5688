#pragma once

#include "platform/DriveList.h"
#include "triggers/UsbDeviceEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Notices drives being attached and detached by polling the platform's
// drive list (every 2 seconds by default) and comparing it with the last
// poll. One instance serves the program (instance()); tests build their own
// over a fake drive list.
//
// The list is read on a thread of its own (the mount table, sysfs and the
// probe of each device's superblock: a device or a share that stops
// answering would hold the window), and compared and published on the UI
// thread when it comes back. One poll at a time: a tick that finds the last
// poll still under way does nothing, so a list that never comes back costs
// one thread, not one per tick. A poll that stopMonitoring overtook is
// dropped. The drive list must outlive every poll started on it.
//
// Wiring: onUsbEvent(context, listener) subscribes; every subscriber hears
// every event published after it subscribed, on the UI thread, after the
// poll that found it and in publication order. The subscription stays until
// cancelled.
class UsbDetector : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const UsbDeviceEvent&)>;

    class Subscription {
    public:
        Subscription() = default;
        void cancel();
        bool isActive() const;

    private:
        friend class UsbDetector;
        struct Entry {
            QPointer<QObject> context;
            Listener listener;
            bool active = true;
        };
        explicit Subscription(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        std::shared_ptr<Entry> m_entry;
    };

    static UsbDetector& instance();

    explicit UsbDetector(const platform::DriveList* drives = nullptr, int pollMs = 2000, QObject* parent = nullptr);

    // `context` decides the lifetime and thread of the delivery: no event is
    // delivered once it is destroyed.
    Subscription onUsbEvent(QObject* context, Listener listener);
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return _isMonitoring; }
    const QList<UsbDevice>& knownDrives() const { return _knownDrives; }

    // True from the start of a poll until its list has been compared.
    bool isPolling() const { return _pollInFlight; }

    // The present drives of `drives` without duplicates, in the platform's
    // order; nullopt when the list could not be read. Called off the UI
    // thread.
    static std::optional<QList<UsbDevice>> _getCurrentDrives(const platform::DriveList& drives);
    // Starts one poll (see above); pollFinished() follows once its list has
    // been compared.
    void _checkDrives();
    // The UI-thread half of a poll: publishes what changed since the last
    // successful one.
    void _compareDrives(const std::optional<QList<UsbDevice>>& current);

Q_SIGNALS:
    // A poll's list has been compared (and its events queued), or dropped as
    // a failure.
    void pollFinished();

private:
    void publish(const UsbDeviceEvent& event);

    const platform::DriveList& _drives;
    QTimer _timer;
    QList<UsbDevice> _knownDrives;
    // False until a poll has succeeded since the start: the first good list
    // is the baseline, not a burst of insertions.
    bool _hasBaseline = false;
    bool _isMonitoring = false;
    bool _pollInFlight = false;
    // Bumped by stopMonitoring: a poll that was under way then is dropped.
    quint64 _generation = 0;
    std::vector<std::shared_ptr<Subscription::Entry>> _subscribers;
};

}  // namespace corvane
