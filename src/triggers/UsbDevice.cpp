/*
 * Builds the triggers' value for an attached drive from the platform's report and gives it its
 * text, equality and hash.
 */
#include "triggers/UsbDevice.h"

namespace corvane {

UsbDevice::UsbDevice(QString drivePath, QString label, QString serialNumber, int type)
    : m_drivePath(std::move(drivePath)), m_label(std::move(label)), m_serialNumber(std::move(serialNumber)),
      m_type(type)
{
}

UsbDevice UsbDevice::fromDrive(const platform::MountedDrive& drive)
{
    // Placeholders fill in for a missing label or serial, so a serial of 0 and an unknown one both
    // read "0000-0000".
    return UsbDevice(drive.rootPath, drive.label.isEmpty() ? QStringLiteral("Unlabeled") : drive.label,
                     drive.volumeSerial ? serialText(*drive.volumeSerial) : QStringLiteral("0000-0000"),
                     drive.driveType);
}

QString UsbDevice::serialText(quint32 serial)
{
    // For 0x1A2B3C the padding gives "001A2B3C", and the split below "001A-2B3C".
    const QString digits = QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
    return digits.left(4) + QLatin1Char('-') + digits.mid(4);
}

bool UsbDevice::operator==(const UsbDevice& other) const
{
    return m_drivePath == other.m_drivePath && m_label == other.m_label && m_serialNumber == other.m_serialNumber;
}

QString UsbDevice::toString() const
{
    return QStringLiteral("UsbDevice(%1, Label: %2, S/N: %3, Type: %4)")
        .arg(m_drivePath, m_label, m_serialNumber, QString::number(m_type));
}

size_t qHash(const UsbDevice& device, size_t seed)
{
    // Equal devices must hash alike, so the type, which operator== ignores, has to stay out.
    return (qHash(device.drivePath()) ^ qHash(device.label()) ^ qHash(device.serialNumber())) ^ seed;
}

}  // namespace corvane
