#pragma once

#include <QString>

namespace corvane {

// The last folder name of `path`, trailing separators ignored; only the
// platform's separators count. A root ("/", "C:\", "C:") has no folder name
// and gives the empty text.
QString lastFolderName(const QString& path);

// The target the new-job dialog proposes when `chosen` is picked as target
// for `source`: `chosen` itself when the source is empty, names no folder, or
// `chosen` already ends in the source's folder name (ignoring case);
// otherwise that name joined to `chosen` with the platform's separator.
QString proposeTargetPath(const QString& source, const QString& chosen);

}  // namespace corvane
