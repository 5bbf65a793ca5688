#pragma once

#include <QString>

namespace corvane {

// The volume a job's folder was on when the folder was given to the job (by
// the new-job dialog, a folder card, corvane-cli), as the store keeps it:
// the volume's identity and where the folder sat on it. A drive-started run
// uses it to find the folder on the same volume when the volume comes back
// at another mount point (a USB disk auto-mounted under a new folder name).
//
// Kept per folder path: a record speaks for its `folderPath` only, so a job
// whose folder was changed without a record (by a program before this
// column existed) simply has none for the new path.
struct FolderVolume {
    QString folderPath;
    QString uuid;        // the file-system UUID; empty when the volume had none
    QString label;       // the volume label; empty when it had none
    QString mountPoint;  // where the volume was mounted then
    // The folder of the file system mounted there ("/" for a whole volume)
    // and the folder's path below the mount point ("" for the mount point
    // itself, '/' between names): together, where the folder is on the volume.
    QString volumeRoot = QStringLiteral("/");
    QString pathBelow;

    // A volume with neither a UUID nor a label cannot be told from another.
    bool identifiable() const { return !uuid.isEmpty() || !label.isEmpty(); }
    bool operator==(const FolderVolume& other) const = default;
};

}  // namespace corvane
