/*
 * Finds where a job's folders are now from the volumes recorded for them, or words the refusal.
 * placeForRun reads the records, then the mount table on another thread, and passes both to place,
 * which sends each folder with an identifiable record through follow. In the other direction,
 * identifyFolders turns paths into records, and recordFoldersFoundOnDrive stores those lying on
 * the drive that came in.
 */
#include "state/DriveFolders.h"

#include "platform/OwnThread.h"
#include "state/DriveRules.h"
#include "state/ErrorText.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFutureWatcher>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <variant>

namespace corvane::DriveFolders {

namespace {

using platform::MountedVolume;

// Gives "UUID 1A2B, etiqueta BACKUP" when both are known; an empty part is left out together with
// its separator.
QString identityText(const FolderVolume& record)
{
    QStringList parts;
    if (!record.uuid.isEmpty())
        parts.append(QStringLiteral("UUID %1").arg(record.uuid));
    if (!record.label.isEmpty())
        parts.append(QStringLiteral("etiqueta %1").arg(record.label));
    return parts.join(QStringLiteral(", "));
}

bool isSameVolume(const FolderVolume& record, const MountedVolume& mount)
{
    // A recorded UUID decides alone, so a mount without one does not match even if its label does.
    if (!record.uuid.isEmpty())
        return mount.uuid.compare(record.uuid, Qt::CaseInsensitive) == 0;
    // The empty check keeps an unlabelled mount from matching a record that has no label either.
    return !mount.label.isEmpty() && mount.label == record.label;
}

// The folder's path now, or the refusal.
std::variant<QString, QString> follow(const FolderVolume& record, const QString& jobName, const QString& drivePath,
                                      const QList<MountedVolume>& mounted)
{
    // The folder's position counted from the volume's own root, which stays the same wherever the
    // volume is mounted: root "/@data" with "docs" below gives "/@data/docs". A mount of "/@other"
    // from the same volume cannot reach it and is dropped below.
    const QString onVolume = platform::joinedPath(record.volumeRoot, record.pathBelow);
    QList<MountedVolume> candidates;
    for (const MountedVolume& mount : mounted) {
        if (isSameVolume(record, mount) && platform::isAtOrBelow(onVolume, mount.volumeRoot))
            candidates.append(mount);
    }
    if (candidates.isEmpty()) {
        // Both alternatives are QString, so the index carries the meaning: 0 is a path, 1 a
        // refusal.
        return std::variant<QString, QString>(
            std::in_place_index<1>, QStringLiteral("El volumen de la carpeta %1 de \"%2\" (%3) no está montado")
                                        .arg(record.folderPath, jobName, identityText(record)));
    }
    const QString driveMount = QDir::cleanPath(drivePath);
    if (record.uuid.isEmpty()) {
        // Devices are counted rather than mounts, since one disk mounted twice is no ambiguity.
        QSet<QString> devices;
        for (const MountedVolume& mount : std::as_const(candidates))
            devices.insert(mount.device);
        if (devices.size() > 1) {
            candidates.removeIf([&](const MountedVolume& mount) { return mount.mountPoint != driveMount; });
            if (candidates.isEmpty()) {
                return std::variant<QString, QString>(
                    std::in_place_index<1>,
                    QStringLiteral("Varios volúmenes montados tienen la etiqueta %1 de la carpeta %2 de \"%3\" y "
                                   "ninguno es la unidad %4")
                        .arg(record.label, record.folderPath, jobName, drivePath));
            }
        }
    }
    // Tuples compare from left to right, so a later element only breaks a tie in the earlier ones.
    // Root length can stand for depth because each candidate's root lies at or above the same
    // path: for "/@data/docs", "/@data" beats "/".
    auto rank = [&](const MountedVolume& mount) {
        return std::tuple(QDir::cleanPath(mount.volumeRoot) == QDir::cleanPath(record.volumeRoot),
                          QDir::cleanPath(mount.volumeRoot).size(), mount.mountPoint == record.mountPoint,
                          mount.mountPoint == driveMount);
    };
    const MountedVolume* best = &candidates.first();
    for (const MountedVolume& mount : std::as_const(candidates)) {
        if (rank(mount) > rank(*best))
            best = &mount;
    }
    // Where it was: as written (a path through a link stays as the person gave it).
    if (best->mountPoint == QDir::cleanPath(record.mountPoint) && best->volumeRoot == record.volumeRoot)
        return std::variant<QString, QString>(std::in_place_index<0>, record.folderPath);
    // A volume recorded at /media/a and now mounted at /media/b turns /media/a/docs into
    // /media/b/docs.
    return std::variant<QString, QString>(
        std::in_place_index<0>,
        platform::joinedPath(best->mountPoint, platform::pathBelow(onVolume, best->volumeRoot)));
}

}  // namespace

std::optional<FolderVolume> volumeOfFolder(const QString& path, const QList<platform::MountedVolume>& mounts)
{
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    const std::optional<MountedVolume> mount = platform::volumeHolding(mounts, path);
    if (!mount)
        return std::nullopt;
    return FolderVolume{path,          mount->uuid,       mount->label,
                        mount->mountPoint, mount->volumeRoot, platform::pathBelow(path, mount->mountPoint)};
}

Placement place(const SyncJob& job, const QList<FolderVolume>& recorded, const QString& drivePath,
                const QList<platform::MountedVolume>& mounted)
{
    QStringList placed;
    // Source before target: the result is built from placed[0] and placed[1]. A refusal for either
    // folder ends the whole placement.
    for (const QString& path : {job.sourcePath(), job.targetPath()}) {
        // Looked up by exact text, so a record made for a differently written path does not count
        // and the folder is handled as unrecorded.
        const auto record = std::find_if(recorded.cbegin(), recorded.cend(),
                                         [&](const FolderVolume& volume) { return volume.folderPath == path; });
        if (record == recorded.cend()) {
            placed.append(DriveRules::remappedToDrive(path, drivePath));
            continue;
        }
        if (!record->identifiable()) {
            // Nothing tells where such a volume went; while its mount point
            // is mounted, the folder is taken to be there.
            const QString mountPoint = QDir::cleanPath(record->mountPoint);
            const bool stillMounted = std::any_of(mounted.cbegin(), mounted.cend(), [&](const MountedVolume& mount) {
                return QDir::cleanPath(mount.mountPoint) == mountPoint;
            });
            if (!stillMounted) {
                return {std::nullopt, QStringLiteral("No se puede identificar el volumen de la carpeta %1 de \"%2\" "
                                                     "(no tiene UUID ni etiqueta) y ya no está montado en %3")
                                          .arg(path, job.name(), record->mountPoint)};
            }
            placed.append(path);
            continue;
        }
        const std::variant<QString, QString> followed = follow(*record, job.name(), drivePath, mounted);
        if (followed.index() == 1)
            return {std::nullopt, std::get<1>(followed)};
        placed.append(std::get<0>(followed));
    }
    return {JobFolders{placed[0], placed[1]}, QString()};
}

namespace {

struct MountTable {
    QList<MountedVolume> mounts;
    QString error;  // empty: read
};

// Failures come back as text in `error`, so the thread's result is an ordinary value and callers
// test one field.
MountTable readMountTable()
{
    try {
        return {platform::mountedVolumes().mountedVolumes(), QString()};
    } catch (const std::exception& failure) {
        return {{}, QString::fromUtf8(failure.what())};
    } catch (...) {
        return {{}, QStringLiteral("error desconocido")};
    }
}

}  // namespace

QCoro::Task<Placement> placeForRun(AppDatabase& database, SyncJob job, std::optional<QString> drivePath)
{
    QList<FolderVolume> recorded;
    try {
        recorded = co_await database.getFolderVolumes(job.id());
    } catch (...) {
        co_return Placement{std::nullopt, QStringLiteral("No se pudieron leer los volúmenes de \"%1\" del almacén: %2")
                                              .arg(job.name(), errorText(std::current_exception()))};
    }
    MountTable table;
    // Without records, place only remaps drive letters and never consults the mounts, so the read
    // is skipped.
    if (!recorded.isEmpty()) {
        QFuture<MountTable> asked = platform::runOnOwnThread(&readMountTable);
        try {
            table = co_await asked;
        } catch (...) {
            table.error = errorText(std::current_exception());
        }
        // Going on with an empty table would report a recorded volume as unmounted and hide the
        // real cause.
        if (!table.error.isEmpty()) {
            co_return Placement{std::nullopt,
                                QStringLiteral("No se pudo leer la tabla de montajes para encontrar las carpetas de "
                                               "\"%1\": %2")
                                    .arg(job.name(), table.error)};
        }
    }
    // Without a drive the path is empty, which remappedToDrive answers by returning folders
    // unchanged.
    co_return place(job, recorded, drivePath.value_or(QString()), table.mounts);
}

QCoro::Task<> recordFoldersFoundOnDrive(QPointer<QObject> owner, AppDatabase& database, SyncJob job, JobFolders placed,
                                        QString drivePath)
{
    // Folders that placement moved are left out: their written path is not where they were found.
    QStringList asWritten;
    if (placed.sourcePath == job.sourcePath())
        asWritten.append(job.sourcePath());
    if (placed.targetPath == job.targetPath())
        asWritten.append(job.targetPath());
    if (asWritten.isEmpty())
        co_return;
    const QList<FolderVolume> found = co_await identifyFolders(asWritten);
    if (!owner)
        co_return;
    try {
        const QList<FolderVolume> recorded = co_await database.getFolderVolumes(job.id());
        if (!owner)
            co_return;
        QList<FolderVolume> learned;
        for (const FolderVolume& volume : found) {
            const bool onTheDrive = volume.identifiable()
                && QDir::cleanPath(volume.mountPoint) == QDir::cleanPath(drivePath);
            // An already stored record is skipped, so a repeated run from the same drive need not
            // write.
            if (onTheDrive && !recorded.contains(volume))
                learned.append(volume);
        }
        if (!learned.isEmpty())
            co_await database.recordFolderVolumes(job.id(), learned);
    } catch (...) {
        // Kept as they were: the run goes on regardless.
    }
}

QCoro::Task<QList<FolderVolume>> identifyFolders(QStringList paths, int timeoutMs)
{
    // Links are followed there too: a folder written through a link lies
    // where the link leads.
    QFuture<QList<FolderVolume>> asked = platform::runOnOwnThread([paths] {
        QList<FolderVolume> volumes;
        const MountTable table = readMountTable();
        if (!table.error.isEmpty())
            return volumes;
        for (const QString& path : paths) {
            if (std::optional<FolderVolume> volume = volumeOfFolder(platform::pathThroughLinks(path), table.mounts)) {
                // place looks records up by the path as the job has it, so the resolved path must
                // not stay here.
                volume->folderPath = path;
                volumes.append(*volume);
            }
        }
        return volumes;
    });
    QFutureWatcher<QList<FolderVolume>> answer;
    answer.setFuture(asked);
    // The watcher emits finished from this thread's event loop, so an answer that comes between
    // this test and the wait is not lost.
    if (!asked.isFinished())
        co_await qCoro(&answer, &QFutureWatcher<QList<FolderVolume>>::finished, std::chrono::milliseconds(timeoutMs));
    QList<FolderVolume> volumes;
    // After a timeout result() would block until the thread answers, so the future is abandoned.
    // The thread works on its own copy of `paths` and can finish later.
    if (!asked.isFinished())
        co_return volumes;
    try {
        volumes = asked.result();
    } catch (...) {
        // No thread to be had: no records.
    }
    co_return volumes;
}

}  // namespace corvane::DriveFolders
