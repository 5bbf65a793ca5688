/*
 * Settles paths that are a file on one side and a folder on the other. While the two trees drain,
 * takeOver gathers the file and the files below the folder into a Clash, found again through
 * m_byPath whichever of them came first. Afterwards settle runs the ordinary plan for each clash
 * and keeps it when it frees the path; otherwise it swaps those tasks for a conflict, or for one
 * task that keeps the loser aside followed by copies of the winner. keepWholeFolders must follow
 * settle, since it reads the folderStaysWhole flags set there.
 */
#include "engine/KindClashes.h"

#include "platform/SystemPaths.h"

namespace corvane {

namespace {

// The folders above a relative path, the topmost first.
QStringList foldersAbove(const QString& relativePath)
{
    QStringList folders;
    const QChar separator = platform::separator();
    // With "/" as separator, "a/b/c.txt" is cut at 1 and 3, giving "a" and "a/b"; the path itself
    // is not in the list.
    for (qsizetype cut = relativePath.indexOf(separator); cut > 0; cut = relativePath.indexOf(separator, cut + 1))
        folders.append(relativePath.left(cut));
    return folders;
}

// The character after the prefix must be a separator: for the folder "docs", "docs/x" matches,
// while "docs-old" shares the four letters but has "-" at index 4.
bool isAtOrBelow(const QString& relativePath, const QString& folder)
{
    return relativePath == folder
        || (relativePath.size() > folder.size() && relativePath.startsWith(folder)
            && relativePath.at(folder.size()) == platform::separator());
}

// A task into side A (`intoA`) or B, read from the other side.
SyncTaskPtr taskInto(bool intoA, const QString& relativePath, SyncAction action, const QString& aRoot,
                     const QString& bRoot, const std::optional<FileMetadata>& source)
{
    auto task = std::make_shared<SyncTask>();
    task->taskId = relativePath;
    task->sourceFullPath = platform::joinPath(intoA ? bRoot : aRoot, relativePath);
    task->targetFullPath = platform::joinPath(intoA ? aRoot : bRoot, relativePath);
    task->action = action;
    task->direction = intoA ? TaskDirection::bToA : TaskDirection::aToB;
    // Without a source, as for a deletion, size and time keep the defaults of SyncTask.
    if (source) {
        task->fileSize = source->size;
        task->lastModifiedSourceUs = source->modifiedUs;
    }
    return task;
}

// Counts only deletions still to be carried out that really take the file away. One that keeps the
// target's version, is marked emptyFolder or is no longer pending does not prove to settle that
// the path becomes free.
bool isPlainDeletion(const SyncTask& task)
{
    return task.action == SyncAction::deleteInTarget && !task.keepTargetVersion && !task.emptyFolder
        && task.status == SyncStatus::pending;
}

}  // namespace

KindClashes::Clash& KindClashes::add(const QString& relativePath, bool fileInA, const FileMetadata& file,
                                     const std::optional<Recorded>& row)
{
    // The size before the append is the position of the new clash. Positions are stored rather
    // than pointers because a growing list may move its elements; for the same reason the returned
    // reference is good only until the next add.
    m_byPath.insert(relativePath, m_clashes.size());
    m_clashes.append(Clash{relativePath, fileInA, file, row, {}, false});
    return m_clashes.last();
}

bool KindClashes::takeOver(bool inA, const QString& relativePath, const FileMetadata& file,
                           const std::optional<Recorded>& row)
{
    if (!m_byPath.isEmpty()) {
        const auto at = m_byPath.constFind(relativePath);
        if (at != m_byPath.cend()) {
            Clash& clash = m_clashes[at.value()];
            if (clash.fileInA != inA)
                return false;
            // The file whose clash a file of the folder found first.
            clash.file = file;
            // A clash opened by a file of the folder starts without a row, and settle hands this
            // one to the ordinary plan.
            clash.fileRow = row;
            return true;
        }
        // Covers later files of a folder whose clash is already known: they join it as members,
        // with no question to the other side's index.
        for (const QString& folder : foldersAbove(relativePath)) {
            const auto it = m_byPath.constFind(folder);
            if (it != m_byPath.cend() && m_clashes[it.value()].fileInA != inA) {
                m_clashes[it.value()].folderFiles.append(Member{relativePath, file, row});
                return true;
            }
        }
    }
    ScannedFiles& other = inA ? m_b : m_a;
    if (other.hasFolder(relativePath)) {
        add(relativePath, inA, file, row);
        return true;
    }
    // A file of the other side at a folder above: its snapshot row comes
    // when the drain meets that file. Every new file asks, so no string is
    // made for the folders above it.
    if (other.isEmpty())
        return false;
    const QChar separator = platform::separator();
    for (qsizetype cut = relativePath.indexOf(separator); cut > 0; cut = relativePath.indexOf(separator, cut + 1)) {
        if (const std::optional<FileMetadata> blocking = other.find(QStringView(relativePath).left(cut))) {
            // The blocking file lies on the other side, hence !inA. If "a/b" is a file in B and
            // "a/b/c" comes from A, the clash is "a/b" with fileInA false and "a/b/c" as its first
            // member.
            Clash& clash = add(relativePath.left(cut), !inA, *blocking, std::nullopt);
            clash.folderFiles.append(Member{relativePath, file, row});
            return true;
        }
    }
    return false;
}

// Guards the case where each listed file of the folder gets deleted and the folder still stays,
// because of an entry that has no task of its own. Without it settle would keep a plan that copies
// the file to a path still taken.
bool KindClashes::folderKeepsOtherEntries(const Clash& clash) const
{
    const ScannedFiles& folderSide = clash.fileInA ? m_b : m_a;
    for (const ScannedFiles::Unreadable& entry : folderSide.unreadable()) {
        if (isAtOrBelow(entry.relativePath, clash.relativePath))
            return true;
    }
    for (const QString& special : folderSide.specialEntries()) {
        if (isAtOrBelow(special, clash.relativePath))
            return true;
    }
    for (const QString& folder : folderSide.foldersKeepingSomethingAside()) {
        if (isAtOrBelow(folder, clash.relativePath))
            return true;
    }
    return false;
}

std::optional<bool> KindClashes::winner(const Clash& clash, const AnalysisOptions& options, FileSystem& fileSystem,
                                        const QString& aRoot, const QString& bRoot) const
{
    if (!options.propagateModifications || options.conflictRule == ConflictRule::skipIfExists)
        return std::nullopt;
    if (options.direction != SyncDirection::biDirectional || options.conflictRule == ConflictRule::overwriteAlways)
        return true;
    const std::optional<qint64> folderUs =
        fileSystem.folderModifiedUs(platform::joinPath(clash.fileInA ? bRoot : aRoot, clash.relativePath));
    if (!folderUs || timesEqual(clash.file.modifiedUs, *folderUs, options))
        return std::nullopt;
    const bool fileNewer = clash.file.modifiedUs > *folderUs;
    // Turns "the file is newer" into "A wins". A file in B at 200 against a folder in A at 100
    // gives true == false, so B wins; with the file at 50 it gives false == false, and A's folder
    // wins.
    return fileNewer == clash.fileInA;
}

void KindClashes::settle(SyncPlan& plan, const PlanOneSided& planOneSided, const AnalysisOptions& options,
                         FileSystem& fileSystem, const QString& aRoot, const QString& bRoot)
{
    for (Clash& clash : m_clashes) {
        // Everything from this position on belongs to the current clash, so its ordinary tasks can
        // be examined and taken back without touching earlier ones.
        const qsizetype mark = plan.size();
        planOneSided(clash.fileInA, clash.relativePath, clash.file, clash.fileRow);
        for (const Member& member : std::as_const(clash.folderFiles))
            planOneSided(!clash.fileInA, member.relativePath, member.file, member.row);
        // With no file in the folder there is nothing to lose there, and the file's ordinary tasks
        // stand.
        if (clash.folderFiles.isEmpty())
            continue;

        // What the ordinary rules do: delete the file, or every file of the
        // folder, and the path is free for the other side's entry.
        bool fileGoes = false;
        qsizetype folderFilesGoing = 0;
        for (qsizetype i = mark; i < plan.size(); ++i) {
            const SyncTask& task = *plan.at(i);
            // True when the task writes to the side that holds the file. A deletion at the clash's
            // path counts only there, and a deletion below it only on the folder's side.
            const bool intoFileSide = (task.direction == TaskDirection::bToA) == clash.fileInA;
            if (!isPlainDeletion(task))
                continue;
            if (task.taskId == clash.relativePath && intoFileSide)
                fileGoes = true;
            else if (task.taskId != clash.relativePath && !intoFileSide)
                ++folderFilesGoing;
        }
        // One side has to give way completely. With three files in the folder and two deletions,
        // the third still holds the path, so the clash goes on to the job's rule.
        if (fileGoes || (folderFilesGoing == clash.folderFiles.size() && !folderKeepsOtherEntries(clash)))
            continue;

        plan.remove(mark, plan.size() - mark);
        const std::optional<bool> aWins = winner(clash, options, fileSystem, aRoot, bRoot);
        if (!aWins) {
            // Reported as a conflict of A's and B's entries; nothing moves.
            SyncTaskPtr left = taskInto(false, clash.relativePath, SyncAction::conflict, aRoot, bRoot,
                                        clash.fileInA ? std::optional(clash.file) : std::nullopt);
            // The conflict is written as a task into B whichever side has the file, so the kind
            // describes what B holds: a folder when the file is in A.
            left->kindClash = clash.fileInA ? KindClash::targetIsFolder : KindClash::targetIsFile;
            plan.append(std::move(left));
            continue;
        }
        const bool loserInA = !*aWins;
        const bool fileWins = *aWins == clash.fileInA;
        // Planned ahead of the copies, because they need the path that the loser still occupies.
        SyncTaskPtr keep = taskInto(loserInA, clash.relativePath, SyncAction::deleteInTarget, aRoot, bRoot,
                                    std::nullopt);
        keep->keepTargetVersion = true;
        keep->kindClash = fileWins ? KindClash::targetIsFolder : KindClash::targetIsFile;
        plan.append(std::move(keep));
        // Set only when the folder is the loser; keepWholeFolders uses it to tell these folders
        // from those of clashes left alone.
        clash.folderStaysWhole = fileWins;
        if (fileWins) {
            plan.append(taskInto(loserInA, clash.relativePath, SyncAction::copyToTarget, aRoot, bRoot, clash.file));
            continue;
        }
        for (const Member& member : std::as_const(clash.folderFiles))
            plan.append(taskInto(loserInA, member.relativePath, SyncAction::copyToTarget, aRoot, bRoot, member.file));
    }
}

void KindClashes::keepWholeFolders(const QStringList& bFolders, EmptiedTargetFolders& emptied) const
{
    QStringList whole;
    for (const Clash& clash : m_clashes) {
        // With the file in A the folder is B's, the side that bFolders lists; a folder of A has no
        // place in this check.
        if (clash.folderStaysWhole && clash.fileInA)
            whole.append(clash.relativePath);
    }
    if (whole.isEmpty())
        return;
    for (const QString& folder : bFolders) {
        for (const QString& kept : std::as_const(whole)) {
            // Subfolders count too: if "x" is kept whole, "x/y" must not be treated as emptied
            // either, or it would be removed from the version being kept.
            if (isAtOrBelow(folder, kept)) {
                emptied.keepFolder(folder);
                break;
            }
        }
    }
}

}  // namespace corvane
