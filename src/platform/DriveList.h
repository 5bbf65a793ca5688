#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane::platform {

// One mounted volume that could hold a job's folders: a removable or fixed
// drive, not the system drive, not a network, memory or optical volume.
struct MountedDrive {
    QString rootPath;                    // with a trailing separator
    QString label;                       // empty when the volume has none or it cannot be read
    std::optional<quint32> volumeSerial; // the 32-bit volume serial number, when known
    int driveType = 3;                   // 2 removable, 3 fixed (Windows drive types)

    bool operator==(const MountedDrive& other) const = default;
};

// The list of drives could not be read at all.
class DriveListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The mounted drives, read afresh at every call. Throws DriveListError when
// the list itself cannot be read; a drive whose details cannot be read is
// still listed, without them.
class DriveList {
public:
    virtual ~DriveList() = default;
    virtual QList<MountedDrive> currentDrives() const = 0;
};

// The platform's drive list.
const DriveList& systemDriveList();

}  // namespace corvane::platform
