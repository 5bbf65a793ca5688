#pragma once

#include "platform/MountedVolumes.h"
#include "store/FolderVolume.h"
#include "store/JobFolders.h"
#include "store/SyncJob.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {
class AppDatabase;
}

// Where the folders of a drive-started run are: a job's folder on a volume
// that is now mounted at another place (a USB disk auto-mounted under a new
// folder name) is run at the new place, its path below the old mount point
// carried over to the new mount point of the same volume.
//
// Decisions:
// - The volume is the one recorded with the folder (FolderVolume) when the
//   folder was given to the job, not today's mount table: a folder path under
//   a stale mount point would otherwise read as a folder of the disk beneath.
// - A recorded UUID identifies the volume, whatever the labels say (two
//   disks labelled BACKUP are not one). Only a volume recorded without a UUID
//   is looked for by its label, and refused when several mounted volumes bear
//   it and none of them is the drive that came in.
// - Among the mounts of the volume that hold the folder: one of the same
//   part of the volume as recorded (the whole volume, or the same subvolume
//   or bind mount), else the deepest part that holds it; among equals the
//   one at the recorded mount point, then the drive that came in.
// - A recorded volume that is not mounted refuses the run: its folder would
//   be an empty or stale folder on another disk.
// - A folder recorded on a volume without UUID or label (a network share, a
//   memory file system, a volume never named, a system volume whose device
//   cannot be read) cannot be followed: it is used as written while its
//   mount point is still mounted, and the run is refused once it is not.
// - A folder without a record (jobs stored before the records existed, paths
//   whose volume could not be read) is used as written, Windows drive
//   letters moved as DriveRules::remappedToDrive does.
// - A run let through with a folder found on the drive as written records
//   the drive's volume for it (recordFoldersFoundOnDrive): a job given its
//   folder while the drive was away has the disk beneath recorded, and a job
//   stored before the records existed has none; both follow the drive after
//   their first run on it.
// - A record is taken from the path with its links followed (a folder given
//   through an alias of the mount folder lies where the alias leads), but a
//   folder still where it was recorded is run on as written.
namespace corvane::DriveFolders {

struct Placement {
    std::optional<JobFolders> folders;  // the folders to run on
    QString refusal;                    // why the run must not go ahead (Spanish, without the tag)
};

// The record of `path` from the mount table: the volume of the deepest mount
// point at or above it, as written (no link is followed). nullopt for a path
// that is not absolute on this system or lies under no mount.
std::optional<FolderVolume> volumeOfFolder(const QString& path, const QList<platform::MountedVolume>& mounts);

// The folders to run `job` on for the drive mounted at `drivePath`, given the
// records of its folders and the mounts of now; or the refusal.
Placement place(const SyncJob& job, const QList<FolderVolume>& recorded, const QString& drivePath,
                const QList<platform::MountedVolume>& mounted);

// The same with the job's records read from the store and the mount table
// read on a thread of its own (only when the job has records). A failure of
// either is a refusal. Every run is placed, whoever started it: without a
// drive that came in (`drivePath` nullopt) a recorded volume is still looked
// for where it is mounted now, and its absence refuses the run, so that no
// run fills an empty mount point on the disk beneath it.
QCoro::Task<Placement> placeForRun(AppDatabase& database, SyncJob job, std::optional<QString> drivePath);

// After a drive-started run was let through: a folder that was found on the
// drive as written, but whose record names another volume or is missing (a
// job given its folder while the drive was away, or before the records
// existed), gets the drive's volume recorded, so that it follows the drive
// from now on. Failures leave the records as they were. Nobody awaits it:
// it stops at its next wait once `owner` (whose store `database` is) is gone.
QCoro::Task<> recordFoldersFoundOnDrive(QPointer<QObject> owner, AppDatabase& database, SyncJob job, JobFolders placed,
                                        QString drivePath);

// The records of `paths` from the mount table of now, read on a thread of
// its own; none when the table cannot be read or does not answer within
// `timeoutMs` (a device that hangs).
QCoro::Task<QList<FolderVolume>> identifyFolders(QStringList paths, int timeoutMs = 5000);

}  // namespace corvane::DriveFolders
