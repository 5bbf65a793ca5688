#pragma once

#include "triggers/UsbDevice.h"

namespace corvane {

enum class UsbEventType { inserted, removed };

// "UsbEventType.inserted" / "UsbEventType.removed".
QString toString(UsbEventType type);

// A drive that appeared or went away between two polls.
struct UsbDeviceEvent {
    UsbDevice device;
    UsbEventType type;

    bool operator==(const UsbDeviceEvent& other) const = default;
    // "UsbDeviceEvent(INSERTED: {drivePath} [{label}])".
    QString toString() const;
};

}  // namespace corvane
