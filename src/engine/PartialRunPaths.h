#pragma once

#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What a partial run may touch. The folder watcher hands over paths as the
// system named them; here each gets the treatment a full run would give it:
// names the full scan skips, absolute, empty and ".." paths are dropped, no
// link below a job's folder is followed on either side, and a path that names
// a folder stands for the files below it, found with the full scan's rules.
class PartialRunPaths {
public:
    PartialRunPaths(FileSystem& fileSystem, QString sourceRoot, QString targetRoot)
        : m_fileSystem(fileSystem), m_sourceRoot(std::move(sourceRoot)), m_targetRoot(std::move(targetRoot)) {}

    // The relative file paths to analyse, each once, in the order handed over
    // (the files below a folder right after its place). A file path is kept
    // even when it exists on neither side: the analysis decides what that
    // means (a deletion the snapshot remembers).
    QStringList filesToAnalyse(const QStringList& handedOver) const;

    // The size and time of the plain file at root + relative path, reached
    // without following a link anywhere below the root. No status and no
    // error for anything that is not such a file (missing, a folder, a link, a
    // special file); the system's error when the path cannot be queried.
    StatusQuery fileStatus(const QString& root, const QString& relativePath) const;

    // The first symbolic link or special file on the way to the path below
    // `root` (the path itself included), as a relative path; nullopt when
    // there is none before the path ends or a part of it is missing.
    std::optional<QString> specialEntryOn(const QString& root, const QString& relativePath) const;

    // True when a folder on the way to the path below `root` is a file: where
    // the other side has a file at the path, that folder of the other side
    // is a file here (a file on one side, a folder on the other).
    bool fileOnTheWay(const QString& root, const QString& relativePath) const;

    // The handed-over paths (normalised, each once) that name a folder of
    // the target, reached without a link, where the source has no folder:
    // a folder deleted or moved away, or replaced by a file. A source path
    // that cannot be queried does not count as having no folder.
    QStringList targetFoldersGoneFromSource(const QStringList& handedOver) const;

private:
    EntryKind kindWithoutLinks(const QString& root, const QStringList& components) const;

    FileSystem& m_fileSystem;
    QString m_sourceRoot;
    QString m_targetRoot;
};

}  // namespace corvane
