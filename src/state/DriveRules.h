#pragma once

#include "store/SyncJob.h"

#include <QString>

namespace corvane::DriveRules {

// A job with triggerOnUsb and a drive identifier matches an inserted drive
// whose label or serial number equals the identifier, any case. The texts a
// drive is given when it has no label or its serial cannot be read
// ("Unlabeled", "0000-0000") name no drive in particular and never match.
bool jobMatchesDrive(const SyncJob& job, const QString& label, const QString& serialNumber);

// A job folder stored on drive F:, E: or G: (tested in that order) moved to
// the inserted drive's root, for Windows-style paths (a letter, a colon and a
// backslash) on both sides. Anything else, such as a Linux mount point, whose
// path is stable for a labelled volume, is used as stored.
QString remappedToDrive(const QString& path, const QString& driveRoot);

}  // namespace corvane::DriveRules
