#pragma once

#include "platform/DriveList.h"

#include <QHashFunctions>
#include <QString>

namespace corvane {

// One attached drive as the triggers see it: its root path, its volume label
// ("Unlabeled" when it has none) and its volume serial in the 4 + 4 form
// ("0000-0000" when unknown). Equality and hash leave the drive type out.
class UsbDevice {
public:
    UsbDevice(QString drivePath, QString label, QString serialNumber, int type);
    // The form a platform drive is reported in.
    static UsbDevice fromDrive(const platform::MountedDrive& drive);
    // Eight upper-case hexadecimal digits split 4 + 4, zero-padded.
    static QString serialText(quint32 serial);

    const QString& drivePath() const { return m_drivePath; }
    const QString& label() const { return m_label; }
    const QString& serialNumber() const { return m_serialNumber; }
    int type() const { return m_type; }

    bool operator==(const UsbDevice& other) const;
    QString toString() const;

private:
    QString m_drivePath;
    QString m_label;
    QString m_serialNumber;
    int m_type;
};

size_t qHash(const UsbDevice& device, size_t seed = 0);

}  // namespace corvane
