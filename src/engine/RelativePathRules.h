#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::RelativePathRules {

// What a run may ever touch, decided by name alone. The full scan applies
// these to every entry it lists; a path handed in from outside the scan (the
// folder watcher) goes through relativeComponents() first, so a partial run
// never reaches what a full run would leave out.

// Files never synced: names beginning with a dot, the shell's "desktop.ini"
// and "thumbs.db" (exact case only) and unfinished copies (".corvanetmp").
bool isSkippedFileName(const QString& name);

// Folders never entered: dot folders and the volume's system folders
// ("System Volume Information", "$RECYCLE.BIN").
bool isSkippedFolderName(const QString& name);

// The components of a relative path (split at the platform separator), or
// nullopt when the path may not name anything below a job's folder: empty,
// absolute (a leading separator; on Windows also a drive and colon), an empty, "."
// or ".." component, or a component above the last that names a folder the
// scan never enters. The last component is left to the caller, who knows
// whether it is a file or a folder.
std::optional<QStringList> relativeComponents(const QString& relativePath);

}  // namespace corvane::RelativePathRules
