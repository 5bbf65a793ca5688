#pragma once

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QString>

namespace corvane {

// The copies that keep a version a conflict rule overwrites. Each one sits
// beside its file, in the same folder, named after the file and the start of
// the run that settled the conflict: "informe (conflicto 2026-12-15 180304).txt".
// When that name is taken (a second conflict of the same file in the same
// second, or a file of that name), a counter follows the time:
// "informe (conflicto 2026-12-15 180304 2).txt". The extension is what
// follows the last dot of the name, unless the name starts with that dot.
namespace ConflictCopies {

// The name of the `counter`th candidate (1: no counter).
QString nameFor(const QString& fileName, const QDateTime& runStart, int counter = 1);

// Moves the file `fileName` of the open folder to the first free candidate
// name and returns that name: one rename inside the folder, never through a
// link, never over another file. An empty result when the file is no longer
// there (nothing to keep). Throws FileSystemError when the rename fails.
// `entryName`, when given, is the entry to keep when it stands under another
// name than the file's (an old version displaced by an exchange of names).
QString keepAside(FileSystem& fileSystem, TargetFolder& folder, const QString& fileName, const QDateTime& runStart,
                  const QString& entryName = QString());

// The same for a path of the target tree, whose folder it opens.
QString keepAside(FileSystem& fileSystem, const TargetPath& path, const QDateTime& runStart);

// The name of the `counter`th candidate for a folder: the whole name is its
// stem, "fotos.2024 (conflicto 2026-12-15 180304)".
QString folderNameFor(const QString& folderName, const QDateTime& runStart, int counter = 1);

// Keeps the entry at `path` aside as keepAside() does, provided it is still
// the kind the analysis saw there (`expected`: a file, or a folder, which
// moves whole with what it holds). Returns the copy's relative path, empty
// when nothing is there any more. Throws FileSystemError, leaving the entry
// as it is, when something else stands there now (a link, say) or the
// rename fails.
QString keepEntryAside(FileSystem& fileSystem, const TargetPath& path, const QDateTime& runStart,
                       EntryKind expected);

}  // namespace ConflictCopies

}  // namespace corvane
