/*
 * Builds the job rows a new store can start with, without storing them. One compile-time choice
 * picks between a fixed list of drive-letter jobs and a list worked out from the user's folders.
 * For the second, the platform's folders are read first and handed in as a value, so the rules
 * that accept or drop a folder work on path text alone. Those rules do not look at the disk, so a
 * folder that passes them need not exist.
 */
#include "state/SampleJobs.h"

#include "platform/SystemPaths.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

namespace {

// `path` cleaned, when it lies strictly inside `folder`.
bool isInside(const QString& path, const QString& folder)
{
    // The closing slash keeps the comparison on whole folder names: "/home/u2" starts with
    // "/home/u" but not with "/home/u/". A root folder already ends in a slash and must not get a
    // second one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

}  // namespace

QList<SyncJobsCompanion> driveLetterSampleJobs()
{
    return {
        SyncJobsCompanion::insert(QStringLiteral("Sync Respaldo SSD"), QStringLiteral("D:\\Proyectos\\TrelwickApps"),
                                  QStringLiteral("E:\\Respaldos\\Proyectos"), SyncDirection::biDirectional,
                                  ConflictRule::compareTimestamp, false, true, {},
                                  std::optional<QString>(QStringLiteral("SSD_EXT"))),
        SyncJobsCompanion::insert(QStringLiteral("Servidor Código"), QStringLiteral("C:\\Velmont\\Backend"),
                                  QStringLiteral("D:\\Velmont\\Backup"), SyncDirection::oneWay,
                                  ConflictRule::overwriteAlways, true, false,
                                  std::optional<QString>(QStringLiteral("*/5 * * * *")), {}),
        SyncJobsCompanion::insert(QStringLiteral("Fotografías USB"), QStringLiteral("F:\\DCIM"),
                                  QStringLiteral("D:\\Fotos\\Imported"), SyncDirection::oneWay,
                                  ConflictRule::skipIfExists, false, true, {},
                                  std::optional<QString>(QStringLiteral("CAM_MEM"))),
    };
}

SampleFolders platformSampleFolders()
{
    // The values are matched to the members by position. All four are strings, so a changed order
    // would still compile and give samples the wrong folder.
    return {platform::userProfileDir(), platform::documentsDir(), platform::desktopDir(), platform::picturesDir()};
}

QList<SyncJobsCompanion> homeFolderSampleJobs(const SampleFolders& folders)
{
    if (folders.home.isEmpty() || !QDir::isAbsolutePath(folders.home))
        return {};
    // Cleaning drops "..", doubled slashes and a trailing slash, which the text comparisons below
    // rely on. Symbolic links are not resolved.
    const QString home = QDir::cleanPath(folders.home);
    const QString backups = home + QStringLiteral("/Respaldo");
    struct Sample {
        QString name;
        QString folder;
        ConflictRule rule;
    };
    const Sample samples[] = {
        {QStringLiteral("Respaldo Documentos"), folders.documents, ConflictRule::compareTimestamp},
        {QStringLiteral("Respaldo Escritorio"), folders.desktop, ConflictRule::overwriteAlways},
        {QStringLiteral("Respaldo Imágenes"), folders.pictures, ConflictRule::skipIfExists},
    };
    QList<SyncJobsCompanion> jobs;
    QStringList taken;
    for (const Sample& sample : samples) {
        // An unusable folder costs only its own sample; the loop goes on with the others.
        if (sample.folder.isEmpty() || !QDir::isAbsolutePath(sample.folder))
            continue;
        const QString source = QDir::cleanPath(sample.folder);
        // The home folder itself (what the desktop standards give a folder
        // the user switched off) would hold its own backup; a folder inside
        // "Respaldo" would be a copy of a copy.
        if (!isInside(source, home) || source == backups || isInside(source, backups) || taken.contains(source))
            continue;
        // With home "/home/u", the source "/home/u/Documentos" gives the target
        // "/home/u/Respaldo/Documentos".
        const QString target = backups + QLatin1Char('/') + QFileInfo(source).fileName();
        if (isInside(target, source))
            continue;
        // Recorded only once accepted, so the first sample in the array keeps a shared folder: if
        // documents and desktop are the same path, only "Respaldo Documentos" is made.
        taken.append(source);
        jobs.append(SyncJobsCompanion::insert(sample.name, source, target, SyncDirection::oneWay, sample.rule,
                                              false, false));
    }
    return jobs;
}

QList<SyncJobsCompanion> sampleJobsForThisPlatform()
{
    // This is not a template, so the branch not taken must still compile on every platform.
    if constexpr (platform::usesDriveLetters())
        return driveLetterSampleJobs();
    else
        return homeFolderSampleJobs(platformSampleFolders());
}

}  // namespace corvane
