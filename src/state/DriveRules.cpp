/*
 * Matches a job's drive identifier against an inserted drive and rewrites stored Windows drive
 * letters, by text comparison alone.
 */
#include "state/DriveRules.h"

namespace corvane::DriveRules {

namespace {

// The size test comes first because at() needs a valid index.
bool isWindowsDriveRoot(const QString& path)
{
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')
        && path.at(2) == QLatin1Char('\\');
}

}  // namespace

bool jobMatchesDrive(const SyncJob& job, const QString& label, const QString& serialNumber)
{
    if (!job.triggerOnUsb() || !job.usbVolumeId())
        return false;
    const QString wanted = job.usbVolumeId()->toUpper();
    const bool labelMatches = label != QLatin1String("Unlabeled") && wanted == label.toUpper();
    const bool serialMatches = serialNumber != QLatin1String("0000-0000") && wanted == serialNumber.toUpper();
    return labelMatches || serialMatches;
}

QString remappedToDrive(const QString& path, const QString& driveRoot)
{
    if (!isWindowsDriveRoot(driveRoot))
        return path;
    for (const QLatin1String letter : {QLatin1String("F:\\"), QLatin1String("E:\\"), QLatin1String("G:\\")}) {
        // Only the three root characters are swapped: with root "H:\", "F:\Docs" becomes
        // "H:\Docs". The comparison is case-sensitive, so "f:\Docs" stays as stored.
        if (path.startsWith(letter))
            return driveRoot.left(3) + path.mid(3);
    }
    return path;
}

}  // namespace corvane::DriveRules
