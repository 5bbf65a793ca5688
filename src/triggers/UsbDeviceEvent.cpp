/*
 * Writes drive events and their types as text, both drawing on one helper for the type's name,
 * which the event shows in upper case.
 */
#include "triggers/UsbDeviceEvent.h"

namespace corvane {

namespace {

QString nameOf(UsbEventType type)
{
    return type == UsbEventType::inserted ? QStringLiteral("inserted") : QStringLiteral("removed");
}

}  // namespace

QString toString(UsbEventType type)
{
    return QStringLiteral("UsbEventType.") + nameOf(type);
}

QString UsbDeviceEvent::toString() const
{
    return QStringLiteral("UsbDeviceEvent(%1: %2 [%3])").arg(nameOf(type).toUpper(), device.drivePath(), device.label());
}

}  // namespace corvane
