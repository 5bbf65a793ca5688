#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// Which folders of a target tree a run removes besides files: those that
// hold no file once the run's deletions are done and that the source no
// longer has. A folder that an earlier run left empty (the source had it
// empty), or that only ever held folders, is otherwise never removed: no
// deleted file leads to it. Anything of the target that stays (a file the
// run does not delete, a conflict, something that could not be read, an
// entry the scan leaves out) keeps its folder and every folder above it.
class EmptiedTargetFolders {
public:
    // A file or other entry that stays: the folders above it stay.
    void keepEntry(const QString& relativePath);
    // A folder that stays, with the folders above it.
    void keepFolder(const QString& relativeFolder);

    // Of `folders` (relative, every folder above one of them listed too,
    // or lying outside the list), those neither kept nor refused by
    // `mayRemove`, and of those only the topmost: each stands for its whole
    // subtree, which holds nothing but folders. In the order given.
    QStringList topmost(const QStringList& folders, const std::function<bool(const QString&)>& mayRemove) const;

private:
    QSet<QString> m_kept;
};

}  // namespace corvane
