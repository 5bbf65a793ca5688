#include "engine/ChangeAnalyzer.h"

#include "engine/ContentComparison.h"
#include "engine/EmptiedTargetFolders.h"
#include "engine/EntriesInTheWay.h"
#include "engine/JobRoots.h"
#include "engine/KindClashes.h"
#include "engine/PartialRunPaths.h"
#include "engine/SecurityAttributes.h"
#include "engine/TwoWayVerdict.h"
#include "platform/HeapTuning.h"
#include "platform/SystemPaths.h"

#include <QHash>
#include <QScopeGuard>

#include <cstdlib>
#include <exception>
#include <thread>

namespace corvane {

namespace {

constexpr qint64 usPerSecond = 1000000;

// What the last sync recorded of a path: its time, and its size, which tells
// whether a target file was edited since.
using RecordedFile = SnapshotTable::Recorded;

FileComparison compare(const FileMetadata& source, const FileMetadata& target,
                       const std::optional<RecordedFile>& recorded, const AnalysisOptions& options)
{
    return filesDiffer(source, target, options) ? compareFiles(source, target, recorded, options)
                                                : FileComparison::identical;
}

SyncTaskPtr makeTask(const QString& relativePath, const QString& sourceRoot, const QString& targetRoot,
                     SyncAction action, qint64 fileSize, std::optional<qint64> lastModifiedSourceUs,
                     SyncStatus status = SyncStatus::pending)
{
    auto task = std::make_shared<SyncTask>();
    task->taskId = relativePath;
    task->sourceFullPath = platform::joinPath(sourceRoot, relativePath);
    task->targetFullPath = platform::joinPath(targetRoot, relativePath);
    task->action = action;
    task->fileSize = fileSize;
    task->lastModifiedSourceUs = lastModifiedSourceUs;
    task->status = status;
    return task;
}

// What the run expects at a target path (SyncTask::targetSeen).
std::optional<SeenFile> seen(const std::optional<FileMetadata>& file)
{
    if (!file)
        return std::nullopt;
    return SeenFile{file->size, file->modifiedUs};
}

SyncTaskPtr sourceTask(const QString& relativePath, const QString& sourceRoot, const QString& targetRoot,
                       SyncAction action, const FileMetadata& source,
                       SyncStatus status = SyncStatus::pending)
{
    return makeTask(relativePath, sourceRoot, targetRoot, action, source.size, source.modifiedUs, status);
}

std::optional<SyncAction> actionFor(FileComparison comparison)
{
    switch (comparison) {
    case FileComparison::updateTarget: return SyncAction::updateInTarget;
    case FileComparison::conflict: return SyncAction::conflict;
    case FileComparison::identical:
    case FileComparison::leaveAlone: return std::nullopt;
    }
    return std::nullopt;
}

// The plan entry for a file that only the target has and that the snapshot
// knows: a delete when it is still what the last sync left there, or a
// conflict when the target was edited since (an edit would be lost with it).
SyncTaskPtr targetOnlyTask(const QString& relativePath, const QString& sourceRoot, const QString& targetRoot,
                           const FileMetadata& target, const RecordedFile& recorded, const AnalysisOptions& options)
{
    const bool changed = changedSinceRecorded(target, recorded, options);
    if (changed && options.conflictRule != ConflictRule::overwriteAlways)
        return makeTask(relativePath, sourceRoot, targetRoot, SyncAction::conflict, 0, std::nullopt);
    SyncTaskPtr task = makeTask(relativePath, sourceRoot, targetRoot, SyncAction::deleteInTarget, 0, std::nullopt);
    task->keepTargetVersion = changed;
    task->targetSeen = seen(target);
    return task;
}

// Whether the job's rule gives a conflict of two present files to the source.
bool sourceWinsConflict(const FileMetadata& source, const FileMetadata& target, const AnalysisOptions& options)
{
    if (!options.propagateModifications)
        return false;
    switch (options.conflictRule) {
    case ConflictRule::overwriteAlways: return true;
    case ConflictRule::skipIfExists: return false;
    case ConflictRule::compareTimestamp:
        return source.modifiedUs > target.modifiedUs && !timesEqual(source.modifiedUs, target.modifiedUs, options);
    }
    return false;
}

// The task of a path both sides have, as the comparison and the rule decide.
SyncTaskPtr bothSidesTask(const QString& relativePath, const QString& sourceRoot, const QString& targetRoot,
                          FileComparison comparison, const FileMetadata& source, const FileMetadata& target,
                          const AnalysisOptions& options)
{
    if (comparison == FileComparison::conflict && sourceWinsConflict(source, target, options)) {
        SyncTaskPtr task = sourceTask(relativePath, sourceRoot, targetRoot, SyncAction::updateInTarget, source);
        task->keepTargetVersion = true;
        task->targetSeen = seen(target);
        return task;
    }
    const std::optional<SyncAction> action = actionFor(comparison);
    if (!action)
        return nullptr;
    SyncTaskPtr task = sourceTask(relativePath, sourceRoot, targetRoot, *action, source);
    task->targetSeen = seen(target);
    return task;
}

// The delete of a target folder that holds no file, with its empty subfolders.
SyncTaskPtr emptyFolderTask(const QString& relativePath, const QString& sourceRoot, const QString& targetRoot)
{
    SyncTaskPtr task = makeTask(relativePath, sourceRoot, targetRoot, SyncAction::deleteInTarget, 0, std::nullopt);
    task->emptyFolder = true;
    return task;
}

// A path the analysis could not read, reported through the run like a locked
// file: the task is skipped from the start and the run touches nothing for it.
SyncTaskPtr unreadableTask(const ScannedFiles::Unreadable& entry, const QString& side, const QString& sourceRoot,
                           const QString& targetRoot)
{
    SyncTaskPtr task = makeTask(entry.relativePath, sourceRoot, targetRoot, SyncAction::copyToTarget, 0,
                                std::nullopt, SyncStatus::skippedLocked);
    task->errorMessage = QStringLiteral("No se pudo leer en el %1: %2").arg(side, entry.reason);
    return task;
}

// The delete of a temporary file an interrupted copy left behind.
SyncTaskPtr leftoverTemporaryTask(SyncTaskPtr task)
{
    task->leftoverTemporary = true;
    return task;
}

// The task of a two-way verdict. Its roots follow its direction here and
// nowhere else: a task from B into A reads under B and writes under A, so the
// run carries it out by the same safe path as a task into B.
SyncTaskPtr twoWayTask(const QString& path, const QString& aRoot, const QString& bRoot, TwoWayVerdict verdict,
                       const std::optional<FileMetadata>& a, const std::optional<FileMetadata>& b)
{
    const auto task = [&](TaskDirection direction, SyncAction action, const std::optional<FileMetadata>& figures) {
        const bool towardsA = direction == TaskDirection::bToA;
        SyncTaskPtr made = makeTask(path, towardsA ? bRoot : aRoot, towardsA ? aRoot : bRoot, action,
                                    figures ? figures->size : 0,
                                    figures ? std::optional<qint64>(figures->modifiedUs) : std::nullopt);
        made->direction = direction;
        made->targetSeen = seen(towardsA ? a : b);
        return made;
    };
    const auto settled = [](SyncTaskPtr made) {
        made->keepTargetVersion = true;
        return made;
    };
    const SyncAction intoB = b ? SyncAction::updateInTarget : SyncAction::copyToTarget;
    const SyncAction intoA = a ? SyncAction::updateInTarget : SyncAction::copyToTarget;
    switch (verdict) {
    case TwoWayVerdict::copyAToB: return task(TaskDirection::aToB, intoB, a);
    case TwoWayVerdict::copyBToA: return task(TaskDirection::bToA, intoA, b);
    case TwoWayVerdict::conflictWonByA: return settled(task(TaskDirection::aToB, SyncAction::updateInTarget, a));
    case TwoWayVerdict::conflictWonByB: return settled(task(TaskDirection::bToA, SyncAction::updateInTarget, b));
    case TwoWayVerdict::deleteInB: return task(TaskDirection::aToB, SyncAction::deleteInTarget, std::nullopt);
    case TwoWayVerdict::deleteInA: return task(TaskDirection::bToA, SyncAction::deleteInTarget, std::nullopt);
    case TwoWayVerdict::conflict: return task(TaskDirection::aToB, SyncAction::conflict, a);
    case TwoWayVerdict::nothing:
    case TwoWayVerdict::inSync:
    case TwoWayVerdict::forgetRow:
    case TwoWayVerdict::compareContents: return nullptr;
    }
    return nullptr;
}

// The target's scan, run on a thread of its own beside the source's: the
// two trees are listed at once, which on more than one core takes about the
// time of the larger one. Not the analysis pool's thread: a partial run
// waiting there must not hold up a full one's scan. Its progress lines wait
// for finish(), so the log reads as if the scans ran one after the other.
//
// With `helpAfter`, the thread then lists folders of that other scan until
// it ends, unless that tree has shown less than twice the files of this one
// so far: a first mirror's target is empty, and its thread would otherwise
// idle while the source is listed alone. Trees alike in size end about
// together, and the listings a helper keeps until the scan reaches them
// would only add to the memory of the analysis.
class BackgroundScan {
public:
    BackgroundScan(const FolderScanner& scanner, const QString& root, FolderScanner::SharedWalk* helpAfter = nullptr)
        : m_thread([this, &scanner, root, helpAfter] {
              try {
                  m_result = scanner.scan(root, [this](const QString& line) { m_lines.append(line); });
              } catch (...) {
                  m_error = std::current_exception();
              }
              if (helpAfter && helpAfter->filesSoFar() >= 2 * m_result.size())
                  scanner.help(*helpAfter);
          })
    {
    }
    BackgroundScan(const BackgroundScan&) = delete;
    BackgroundScan& operator=(const BackgroundScan&) = delete;
    // An analysis that stops early still waits: the thread uses this object.
    ~BackgroundScan()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Waits for the scan, hands on its lines, then gives its result or throws
    // its error.
    ScannedFiles finish(const ChangeAnalyzer::Logger& log)
    {
        m_thread.join();
        for (const QString& line : std::as_const(m_lines))
            log(line);
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(m_result);
    }

private:
    ScannedFiles m_result;
    QStringList m_lines;
    std::exception_ptr m_error;
    std::thread m_thread;  // last: starts once the members above exist
};

// The trees are scanned on threads of their own and drained here: every so
// many entries, what the drain has freed goes back to the system, so that
// the plan growing beside it does not come on top (see HeapTuning).
class DrainedMemory {
public:
    void entryTaken()
    {
        if (++m_taken % entriesPerReturn == 0)
            platform::returnFreedHeapMemory();
    }

private:
    static constexpr qint64 entriesPerReturn = 20000;
    qint64 m_taken = 0;
};

void failIfRootUnreadable(const ScannedFiles& scanned, const QString& message, const QString& root,
                          const ChangeAnalyzer::Logger& log)
{
    for (const ScannedFiles::Unreadable& entry : scanned.unreadable()) {
        if (entry.relativePath.isEmpty()) {
            log(QStringLiteral("ERROR: %1 (%2).").arg(message, entry.reason));
            throw FileSystemError(message, root);
        }
    }
}

// The end of a full analysis: what could not be read is reported as skipped,
// never left out in silence (a name without a text form in the target only
// when `reportNamelessInTarget`).
void finishFullAnalysis(ChangeAnalysis& analysis, const ScannedFiles& source, const ScannedFiles& target,
                        const QString& sourceRoot, const QString& targetRoot, qsizetype examined,
                        bool reportNamelessInTarget, const ChangeAnalyzer::Logger& log)
{
    for (const auto& [scanned, side] : {std::pair{&source, QStringLiteral("origen")},
                                        std::pair{&target, QStringLiteral("destino")}}) {
        for (const ScannedFiles::Unreadable& entry : scanned->unreadable()) {
            if (entry.nameWithoutTextForm && scanned == &target && !reportNamelessInTarget)
                continue;
            log(QStringLiteral("AVISO: No se pudo leer %1 del %2 '%3' (%4); no se copia ni se elimina nada por "
                               "debajo.")
                    .arg(entry.isFolder ? QStringLiteral("la carpeta") : QStringLiteral("el archivo"), side,
                         entry.relativePath, entry.reason));
            analysis.plan.append(unreadableTask(entry, side, sourceRoot, targetRoot));
        }
    }
    analysis.examinedFiles = examined;
    log(QStringLiteral("Comparación finalizada. Generados %1 SyncTasks.").arg(analysis.plan.size()));
    analysis.summarize();
}

}  // namespace

bool timesEqual(qint64 firstUs, qint64 secondUs, const AnalysisOptions& options)
{
    // Whole seconds, truncated toward zero: times less than two seconds apart
    // are equal. The option is for a shift of one hour (daylight saving, FAT
    // time stamps), so only a shift of one hour give or take that second
    // counts as equal too; an edit made within the hour still differs.
    const qint64 apartSeconds = std::llabs((firstUs - secondUs) / usPerSecond);
    if (apartSeconds <= 1)
        return true;
    return options.ignoreOneHourDiff && apartSeconds >= 3599 && apartSeconds <= 3601;
}

bool attributesDiffer(const FileMetadata& source, const FileMetadata& target, const AnalysisOptions& options)
{
    if (source.permissions != target.permissions)
        return true;
    if (options.compareOwners && source.ownerId >= 0 && target.ownerId >= 0
        && (source.ownerId != target.ownerId || source.groupId != target.groupId))
        return true;
    return options.copySecurityAttributes
        && SecurityAttributes::digestsDiffer(source.securityDigest, target.securityDigest);
}

ExtendedAttributes* ChangeAnalyzer::securityReader() const
{
    if (!m_options.copySecurityAttributes)
        return nullptr;
    return m_attributes ? m_attributes : &systemExtendedAttributes();
}

bool filesDiffer(const FileMetadata& source, const FileMetadata& target, const AnalysisOptions& options)
{
    return source.size != target.size || !timesEqual(source.modifiedUs, target.modifiedUs, options);
}

bool changedSinceRecorded(const FileMetadata& file, const SnapshotTable::Recorded& recorded,
                          const AnalysisOptions& options)
{
    return file.size != recorded.size || !timesEqual(file.modifiedUs, recorded.modifiedUs, options);
}

FileComparison compareFiles(const FileMetadata& source, const FileMetadata& target,
                            const std::optional<SnapshotTable::Recorded>& recorded, const AnalysisOptions& options)
{
    if (!filesDiffer(source, target, options))
        return FileComparison::identical;
    const bool sourceNewer = source.modifiedUs > target.modifiedUs;
    if (recorded) {
        const bool sourceChanged = changedSinceRecorded(source, *recorded, options);
        const bool targetChanged = changedSinceRecorded(target, *recorded, options);
        if (sourceChanged && targetChanged)
            return FileComparison::conflict;
        if (targetChanged)
            return sourceNewer && options.propagateModifications ? FileComparison::conflict
                                                                 : FileComparison::leaveAlone;
        if (sourceChanged)
            return options.propagateModifications ? FileComparison::updateTarget : FileComparison::leaveAlone;
    }
    return sourceNewer && options.propagateModifications ? FileComparison::updateTarget : FileComparison::leaveAlone;
}

ChangeAnalysis ChangeAnalyzer::analyze(SnapshotTable snapshot, const AnalysisScope& scope, const QString& sourcePath,
                                       const QString& targetPath, const Logger& logger) const
{
    if (scope.isWhole())
        return analyzeTrees(std::move(snapshot), sourcePath, targetPath, logger);
    return analyzePaths(snapshot, scope.paths(), sourcePath, targetPath);
}

ChangeAnalysis ChangeAnalyzer::analyze(const QList<FileSnapshot>& snapshots, const AnalysisScope& scope,
                                       const QString& sourcePath, const QString& targetPath,
                                       const Logger& logger) const
{
    return analyze(SnapshotTable::of(snapshots), scope, sourcePath, targetPath, logger);
}

ChangeAnalysis ChangeAnalyzer::analyzeTrees(SnapshotTable snapshot, const QString& sourcePath,
                                            const QString& targetPath, const Logger& logger) const
{
    const auto log = [&logger](const QString& line) {
        if (logger)
            logger(line);
    };

    const auto refuseRoots = [&log](const std::function<void()>& check) {
        try {
            check();
        } catch (const FileSystemError& error) {
            log(QStringLiteral("ERROR: %1.").arg(error.message()));
            throw;
        }
    };
    refuseRoots([&] { JobRoots::requireAbsoluteRoots(sourcePath, targetPath); });
    log(QStringLiteral("Verificando existencia del directorio de origen..."));
    if (m_fileSystem.kindOf(sourcePath, true) != EntryKind::Directory) {
        log(QStringLiteral("ERROR: Directorio de origen no encontrado."));
        throw FileSystemError(QStringLiteral("Directorio de origen no encontrado"), sourcePath);
    }
    refuseRoots([&] { JobRoots::requireSeparateRoots(sourcePath, targetPath); });

    // The target has no existence test of its own: a missing target lists as
    // empty, so every source file becomes a copy. Its scan only reads, so it
    // starts now; the source's outcome is still judged first.
    const FolderScanner scanner(m_fileSystem, securityReader());
    FolderScanner::SharedWalk sourceWalk;
    BackgroundScan targetScan(scanner, targetPath, &sourceWalk);
    // Before the target's scan is waited for, on every way out: its thread
    // may be waiting to help a source scan that never begins.
    const auto walkEnded = qScopeGuard([&sourceWalk] { sourceWalk.finish(); });

    log(QStringLiteral("Mapeando snapshots históricos (%1 registros)...").arg(snapshot.size()));

    log(QStringLiteral("Iniciando lectura asíncrona del Origen (%1)...").arg(sourcePath));
    ScannedFiles source = scanner.scan(sourcePath, log, &sourceWalk);
    failIfRootUnreadable(source, QStringLiteral("No se puede leer el directorio de origen"), sourcePath, log);
    log(QStringLiteral("Lectura del Origen completada. Se encontraron %1 archivos.").arg(source.size()));
    // An unmounted drive or share leaves an empty folder where the source
    // was; mirroring it would delete the whole backup.
    if (source.isEmpty() && !snapshot.isEmpty()) {
        log(QStringLiteral("ERROR: El directorio de origen no contiene ningún archivo y el último snapshot registra "
                           "%1. No se eliminará nada del destino (si de verdad quiere vaciarlo, hágalo a mano).")
                .arg(snapshot.size()));
        throw FileSystemError(QStringLiteral("Directorio de origen vacío: el último snapshot registra %1 archivos")
                                  .arg(snapshot.size()),
                              sourcePath);
    }
    log(QStringLiteral("Iniciando lectura asíncrona del Destino (%1)...").arg(targetPath));
    ScannedFiles target = targetScan.finish(log);
    failIfRootUnreadable(target, QStringLiteral("No se puede leer el directorio de destino"), targetPath, log);
    log(QStringLiteral("Lectura del Destino completada. Se encontraron %1 archivos.").arg(target.size()));
    if (m_options.direction == SyncDirection::biDirectional)
        return reconcileTrees(std::move(source), std::move(target), std::move(snapshot), sourcePath, targetPath, log);

    // Every path examined is taken out of the three maps at once, so the trees
    // give their memory back while the plan grows.
    log(QStringLiteral("Iniciando comparación de archivos (Drenaje de RAM)..."));
    log(QStringLiteral("Procesando Origen (%1 rutas)...").arg(source.size()));
    // The in-sync list grows as the trees drain: room reserved for all of it
    // here would sit beside both full trees at the analysis' highest point.
    ChangeAnalysis analysis;
    qint64 examined = 0;
    DrainedMemory drained;
    // Links of A are ignored, as documented; those of B block what would be
    // written over or through them.
    EntriesInTheWay inTheWay(m_fileSystem, sourcePath, targetPath);
    KindClashes clashes(source, target);
    while (std::optional<ScannedFiles::Entry> next = source.takeNext()) {
        ++examined;
        drained.entryTaken();
        const QString& path = next->relativePath;
        const FileMetadata& sourceFile = next->metadata;
        const std::optional<FileMetadata> targetFile = target.take(path);
        const std::optional<RecordedFile> recordedTime = snapshot.take(path);

        if (!targetFile) {
            // Below a target folder that could not be read the file may well
            // be there: nothing is copied over what was not seen.
            if (!target.isUnreadable(path) && !inTheWay.blocks(target, false, path, analysis.plan)
                && !clashes.takeOver(true, path, sourceFile, recordedTime))
                analysis.plan.append(sourceTask(path, sourcePath, targetPath, SyncAction::copyToTarget, sourceFile));
            continue;
        }
        const FileComparison comparison = compare(sourceFile, *targetFile, recordedTime, m_options);
        if (comparison == FileComparison::identical) {
            analysis.inSyncFiles.append(InSyncFile{path, sourceFile.size, sourceFile.modifiedUs});
            if (attributesDiffer(sourceFile, *targetFile, m_options))
                analysis.plan.append(
                    sourceTask(path, sourcePath, targetPath, SyncAction::updateAttributes, sourceFile));
        } else if (SyncTaskPtr task =
                     bothSidesTask(path, sourcePath, targetPath, comparison, sourceFile, *targetFile, m_options))
            analysis.plan.append(std::move(task));
    }

    log(QStringLiteral("Procesando Destino huérfanos (%1 rutas)...").arg(target.size()));
    // The target files that stay after the run keep their folders.
    EmptiedTargetFolders emptied;
    const auto planTargetOnly = [&](const QString& path, const FileMetadata& file,
                                    const std::optional<RecordedFile>& row) {
        // A source folder that could not be read is not an empty folder.
        if (!row || !m_options.propagateDeletions || source.isUnreadable(path)) {
            emptied.keepEntry(path);
            return;
        }
        SyncTaskPtr task = targetOnlyTask(path, sourcePath, targetPath, file, *row, m_options);
        // A deletion that keeps the target's version as a conflict copy
        // leaves a file in the folder.
        if (task->action != SyncAction::deleteInTarget || task->keepTargetVersion)
            emptied.keepEntry(path);
        analysis.plan.append(std::move(task));
    };
    while (std::optional<ScannedFiles::Entry> next = target.takeNext()) {
        ++examined;
        drained.entryTaken();
        // Only a file the last sync saw is deleted; one that only the target
        // ever had is left alone.
        const std::optional<RecordedFile> row = snapshot.take(next->relativePath);
        if (!source.isUnreadable(next->relativePath)
            && clashes.takeOver(false, next->relativePath, next->metadata, row))
            continue;
        planTargetOnly(next->relativePath, next->metadata, row);
    }
    if (!clashes.isEmpty()) {
        clashes.settle(
            analysis.plan,
            [&](bool inA, const QString& path, const FileMetadata& file, const std::optional<RecordedFile>& row) {
                if (inA)
                    analysis.plan.append(sourceTask(path, sourcePath, targetPath, SyncAction::copyToTarget, file));
                else
                    planTargetOnly(path, file, row);
            },
            m_options, m_fileSystem, sourcePath, targetPath);
        clashes.keepWholeFolders(target.folders(), emptied);
    }

    // Rows of paths that neither side has any more; a row kept for such a
    // path would later delete a new file of that name that only the target
    // has. Paths below something not read may still exist and keep theirs.
    for (const QString& path : snapshot.untakenPaths()) {
        if (!source.isUnreadable(path) && !target.isUnreadable(path))
            analysis.vanishedPaths.append(path);
    }
    snapshot = SnapshotTable();

    // Unfinished copies of an earlier run that was stopped: the scan hides
    // them, so nothing else would ever remove them.
    for (const QString& temporary : target.leftoverTemporaries())
        analysis.plan.append(leftoverTemporaryTask(
            makeTask(temporary, sourcePath, targetPath, SyncAction::deleteInTarget, 0, std::nullopt)));

    // Folders of the target that hold no file after the deletions and that
    // the source no longer has, each subtree once, after the deletions that
    // empty them. A source file in a folder's place is copied there: its
    // copy removes the emptied folder in its way (see SafeFileCopy).
    if (m_options.propagateDeletions) {
        for (const ScannedFiles::Unreadable& entry : target.unreadable()) {
            if (entry.isFolder)
                emptied.keepFolder(entry.relativePath);
            else
                emptied.keepEntry(entry.relativePath);
        }
        for (const QString& folder : target.foldersKeepingSomethingAside())
            emptied.keepFolder(folder);
        // Built at the first folder that holds no kept entry, if any: a
        // first mirror (an empty target) has none, and would otherwise hash
        // every path of the plan for nothing.
        std::optional<QSet<QString>> sourceFolders;
        std::optional<QSet<QString>> copied;
        const QStringList folders = emptied.topmost(target.folders(), [&](const QString& folder) {
            if (!sourceFolders) {
                const QStringList& sourceList = source.folders();
                sourceFolders.emplace(sourceList.cbegin(), sourceList.cend());
                copied.emplace();
                for (const SyncTaskPtr& task : std::as_const(analysis.plan)) {
                    if (task->action == SyncAction::copyToTarget)
                        copied->insert(task->taskId);
                }
            }
            return !sourceFolders->contains(folder) && !copied->contains(folder) && !source.isUnreadable(folder);
        });
        for (const QString& folder : folders)
            analysis.plan.append(emptyFolderTask(folder, sourcePath, targetPath));
    }

    // A name without a text form in the target is a file a one-way run would
    // never touch anyway (no source name leads to it): not worth a skip
    // every run.
    finishFullAnalysis(analysis, source, target, sourcePath, targetPath, examined, false, log);
    return analysis;
}

ChangeAnalysis ChangeAnalyzer::analyzePaths(const SnapshotTable& recorded, const QStringList& relativePaths,
                                            const QString& sourcePath, const QString& targetPath) const
{
    JobRoots::requireSeparateAbsoluteRoots(sourcePath, targetPath);
    if (m_options.direction == SyncDirection::biDirectional)
        return reconcilePaths(recorded, relativePaths, sourcePath, targetPath);
    const PartialRunPaths scope(m_fileSystem, sourcePath, targetPath);
    ChangeAnalysis analysis;
    EntriesInTheWay inTheWay(m_fileSystem, sourcePath, targetPath);
    for (const QString& path : scope.filesToAnalyse(relativePaths)) {
        // Only the system's word that a path does not exist (or is no file)
        // makes a side missing; a query that fails is reported and the path
        // left alone, never copied over or deleted. A link on the way makes
        // no file, as the full scan does not follow it.
        const StatusQuery sourceQuery = scope.fileStatus(sourcePath, path);
        const StatusQuery targetQuery = scope.fileStatus(targetPath, path);
        if (sourceQuery.unreadable() || targetQuery.unreadable()) {
            const bool sourceSide = sourceQuery.unreadable();
            const ScannedFiles::Unreadable entry{path, false, (sourceSide ? sourceQuery : targetQuery).reason};
            analysis.plan.append(unreadableTask(entry, sourceSide ? QStringLiteral("origen") : QStringLiteral("destino"),
                                                sourcePath, targetPath));
            continue;
        }
        const std::optional<FileStatus>& sourceStatus = sourceQuery.status;
        const std::optional<FileStatus>& targetStatus = targetQuery.status;
        if (!sourceStatus && !targetStatus && recorded.find(path))
            analysis.vanishedPaths.append(path);

        if (sourceStatus && !targetStatus) {
            // A link or special file of the target in the way: reported, never
            // copied over or through.
            if (const std::optional<QString> entry = scope.specialEntryOn(targetPath, path)) {
                inTheWay.report(false, *entry, analysis.plan);
                continue;
            }
            // A file of the target where the source has a folder: the copy
            // would fail; a full run settles it.
            if (scope.fileOnTheWay(targetPath, path)) {
                analysis.kindClashes.append(path);
                continue;
            }
            analysis.plan.append(sourceTask(path, sourcePath, targetPath, SyncAction::copyToTarget,
                                            FileMetadata{sourceStatus->size, sourceStatus->modifiedUs}));
        } else if (!sourceStatus && targetStatus) {
            const std::optional<RecordedFile> row = recorded.find(path);
            SyncTaskPtr task =
                row && m_options.propagateDeletions
                    ? targetOnlyTask(path, sourcePath, targetPath,
                                     FileMetadata{targetStatus->size, targetStatus->modifiedUs}, *row, m_options)
                    : makeTask(path, sourcePath, targetPath, SyncAction::identical, 0, std::nullopt,
                               SyncStatus::completed);
            // A file that stays in a target folder where the source has a
            // file: a full run settles it.
            if (scope.fileOnTheWay(sourcePath, path)
                && (task->action != SyncAction::deleteInTarget || task->keepTargetVersion)) {
                analysis.kindClashes.append(path);
                continue;
            }
            analysis.plan.append(std::move(task));
        } else if (sourceStatus && targetStatus) {
            const auto metadataOf = [this](const FileStatus& status, const QString& root, const QString& relative) {
                FileMetadata file{status.size, status.modifiedUs, status.permissions, status.ownerId, status.groupId};
                if (ExtendedAttributes* reader = securityReader())
                    file.securityDigest = SecurityAttributes::digestAt(*reader, platform::joinPath(root, relative));
                return file;
            };
            const FileMetadata sourceFile = metadataOf(*sourceStatus, sourcePath, path);
            const FileMetadata targetFile = metadataOf(*targetStatus, targetPath, path);
            const FileComparison comparison = compare(sourceFile, targetFile, recorded.find(path), m_options);
            if (SyncTaskPtr task =
                    bothSidesTask(path, sourcePath, targetPath, comparison, sourceFile, targetFile, m_options)) {
                analysis.plan.append(std::move(task));
                continue;
            }
            // Only files equal on both sides are in sync; one that differs but
            // is left alone (target newer, modifications not propagated) gets
            // the same no-op task but must not be recorded as synced, or a later
            // deletion in the source would delete the target's own version.
            if (comparison == FileComparison::identical) {
                analysis.inSyncFiles.append(InSyncFile{path, sourceFile.size, sourceFile.modifiedUs});
                if (attributesDiffer(sourceFile, targetFile, m_options)) {
                    analysis.plan.append(
                        sourceTask(path, sourcePath, targetPath, SyncAction::updateAttributes, sourceFile));
                    continue;
                }
            }
            analysis.plan.append(
                sourceTask(path, sourcePath, targetPath, SyncAction::identical, sourceFile, SyncStatus::completed));
        }
    }
    if (m_options.propagateDeletions)
        planEmptiedFolders(scope, relativePaths, targetPath, sourcePath, analysis.plan);
    analysis.summarize();
    return analysis;
}

ChangeAnalysis ChangeAnalyzer::reconcileTrees(ScannedFiles a, ScannedFiles b, SnapshotTable snapshot,
                                              const QString& aRoot, const QString& bRoot, const Logger& log) const
{
    // A side that lost every file (an unmounted drive, a share that came
    // back empty) would otherwise have every file deleted on the other.
    if (b.isEmpty() && !snapshot.isEmpty()) {
        log(QStringLiteral("ERROR: El directorio de destino no contiene ningún archivo y el último snapshot registra "
                           "%1. No se eliminará nada del origen (si de verdad quiere vaciarlo, hágalo a mano).")
                .arg(snapshot.size()));
        throw FileSystemError(QStringLiteral("Directorio de destino vacío: el último snapshot registra %1 archivos")
                                  .arg(snapshot.size()),
                              bRoot);
    }

    log(QStringLiteral("Iniciando comparación de archivos en ambos sentidos (Drenaje de RAM)..."));
    log(QStringLiteral("Procesando Origen (%1 rutas)...").arg(a.size()));
    ChangeAnalysis analysis;
    qint64 examined = 0;
    const auto record = [&](const QString& path, TwoWayVerdict verdict, const std::optional<FileMetadata>& aFile,
                            const std::optional<FileMetadata>& bFile) {
        if (verdict == TwoWayVerdict::inSync)
            analysis.inSyncFiles.append(InSyncFile{path, aFile->size, aFile->modifiedUs});
        else if (verdict == TwoWayVerdict::forgetRow)
            analysis.vanishedPaths.append(path);
        else if (SyncTaskPtr task = twoWayTask(path, aRoot, bRoot, verdict, aFile, bFile))
            analysis.plan.append(std::move(task));
    };
    // Files alike in size and time that both sides wrote anew: their bytes
    // decide, and a file that cannot be read is reported, never taken for
    // equal.
    ContentComparison alike(
        m_fileSystem, aRoot, bRoot,
        [&](const ContentComparison::Pair& pair, const ContentComparison::Outcome& outcome) {
            if (outcome.verdict == ContentComparison::Verdict::unreadable) {
                const QString side = outcome.inB ? QStringLiteral("destino") : QStringLiteral("origen");
                log(QStringLiteral("AVISO: No se pudo leer el archivo del %1 '%2' para comparar su contenido (%3); "
                                   "se deja como está.")
                        .arg(side, pair.relativePath, outcome.reason));
                analysis.plan.append(unreadableTask(ScannedFiles::Unreadable{pair.relativePath, false, outcome.reason},
                                                    side, aRoot, bRoot));
                return;
            }
            record(pair.relativePath,
                   contentVerdict(outcome.verdict == ContentComparison::Verdict::equal, pair.a, pair.b, m_options),
                   pair.a, pair.b);
        });
    const auto settle = [&](const QString& path, const std::optional<FileMetadata>& aFile,
                            const std::optional<FileMetadata>& bFile, const std::optional<RecordedFile>& row) {
        const TwoWayVerdict verdict = twoWayVerdict(aFile, bFile, row, m_options);
        if (verdict == TwoWayVerdict::compareContents)
            alike.add(ContentComparison::Pair{path, *aFile, *bFile});
        else
            record(path, verdict, aFile, bFile);
    };
    DrainedMemory drained;
    // A link on either side blocks the other side's file; a path that is a
    // file on one side and a folder on the other is settled after the drain.
    EntriesInTheWay inTheWay(m_fileSystem, aRoot, bRoot);
    KindClashes clashes(a, b);
    while (std::optional<ScannedFiles::Entry> next = a.takeNext()) {
        ++examined;
        drained.entryTaken();
        const QString& path = next->relativePath;
        const std::optional<FileMetadata> bFile = b.take(path);
        const std::optional<RecordedFile> row = snapshot.take(path);
        // Below a folder of B that could not be read the file may well be
        // there: neither copied over nor taken for deleted.
        if (!bFile && b.isUnreadable(path))
            continue;
        if (!bFile
            && (inTheWay.blocks(b, false, path, analysis.plan) || clashes.takeOver(true, path, next->metadata, row)))
            continue;
        settle(path, next->metadata, bFile, row);
    }
    alike.finish();
    if (alike.compared() > 0)
        log(QStringLiteral("Comparado el contenido de %1 archivos de igual tamaño y fecha, nuevos o cambiados en ambos "
                           "lados: %2 distintos.")
                .arg(alike.compared())
                .arg(alike.different()));
    log(QStringLiteral("Procesando Destino sin par en el origen (%1 rutas)...").arg(b.size()));
    while (std::optional<ScannedFiles::Entry> next = b.takeNext()) {
        ++examined;
        drained.entryTaken();
        const std::optional<RecordedFile> row = snapshot.take(next->relativePath);
        if (a.isUnreadable(next->relativePath) || inTheWay.blocks(a, true, next->relativePath, analysis.plan)
            || clashes.takeOver(false, next->relativePath, next->metadata, row))
            continue;
        settle(next->relativePath, std::nullopt, next->metadata, row);
    }
    if (!clashes.isEmpty()) {
        clashes.settle(
            analysis.plan,
            [&](bool inA, const QString& path, const FileMetadata& file, const std::optional<RecordedFile>& row) {
                if (inA)
                    settle(path, file, std::nullopt, row);
                else
                    settle(path, std::nullopt, file, row);
            },
            m_options, m_fileSystem, aRoot, bRoot);
    }
    // Rows of paths gone from both sides; those below something not read may
    // still exist and keep theirs.
    for (const QString& path : snapshot.untakenPaths()) {
        if (!a.isUnreadable(path) && !b.isUnreadable(path))
            analysis.vanishedPaths.append(path);
    }
    snapshot = SnapshotTable();

    // Unfinished copies of a stopped run, which may have been writing into
    // either folder.
    for (const QString& temporary : b.leftoverTemporaries())
        analysis.plan.append(leftoverTemporaryTask(
            twoWayTask(temporary, aRoot, bRoot, TwoWayVerdict::deleteInB, std::nullopt, std::nullopt)));
    for (const QString& temporary : a.leftoverTemporaries())
        analysis.plan.append(leftoverTemporaryTask(
            twoWayTask(temporary, aRoot, bRoot, TwoWayVerdict::deleteInA, std::nullopt, std::nullopt)));

    // Unreadable names are reported on both sides: a name with no text form
    // in B cannot reach A either.
    finishFullAnalysis(analysis, a, b, aRoot, bRoot, examined, true, log);
    return analysis;
}

ChangeAnalysis ChangeAnalyzer::reconcilePaths(const SnapshotTable& recorded, const QStringList& relativePaths,
                                              const QString& aRoot, const QString& bRoot) const
{
    // Paths the watcher saw change in either folder; the scope looks for
    // each (and below each folder) on both sides.
    const PartialRunPaths scope(m_fileSystem, aRoot, bRoot);
    ChangeAnalysis analysis;
    EntriesInTheWay inTheWay(m_fileSystem, aRoot, bRoot);
    ContentComparison::Reader contentReader(m_fileSystem, aRoot, bRoot);
    for (const QString& path : scope.filesToAnalyse(relativePaths)) {
        // As one way: only the system's word that a path does not exist makes
        // a side missing; a query that fails leaves the path alone.
        const StatusQuery aQuery = scope.fileStatus(aRoot, path);
        const StatusQuery bQuery = scope.fileStatus(bRoot, path);
        if (aQuery.unreadable() || bQuery.unreadable()) {
            const bool aSide = aQuery.unreadable();
            const ScannedFiles::Unreadable entry{path, false, (aSide ? aQuery : bQuery).reason};
            analysis.plan.append(
                unreadableTask(entry, aSide ? QStringLiteral("origen") : QStringLiteral("destino"), aRoot, bRoot));
            continue;
        }
        const auto figures = [](const std::optional<FileStatus>& status) -> std::optional<FileMetadata> {
            if (!status)
                return std::nullopt;
            return FileMetadata{status->size, status->modifiedUs};
        };
        const std::optional<FileMetadata> aFile = figures(aQuery.status);
        const std::optional<FileMetadata> bFile = figures(bQuery.status);
        // A link or special file in the way on the side without the file:
        // neither written over nor read as a deletion.
        if (aFile.has_value() != bFile.has_value()) {
            if (const std::optional<QString> entry = scope.specialEntryOn(aFile ? bRoot : aRoot, path)) {
                inTheWay.report(!aFile, *entry, analysis.plan);
                continue;
            }
        }
        TwoWayVerdict verdict = twoWayVerdict(aFile, bFile, recorded.find(path), m_options);
        // A file of one side where the other has a file on the way, and that
        // its deletion does not take away: a full run settles it.
        if (aFile.has_value() != bFile.has_value() && scope.fileOnTheWay(aFile ? bRoot : aRoot, path)
            && verdict != (aFile ? TwoWayVerdict::deleteInA : TwoWayVerdict::deleteInB)) {
            analysis.kindClashes.append(path);
            continue;
        }
        if (verdict == TwoWayVerdict::compareContents) {
            // A handful of paths: read here, one pair at a time.
            const ContentComparison::Outcome outcome = contentReader.compare(path);
            if (outcome.verdict == ContentComparison::Verdict::unreadable) {
                analysis.plan.append(unreadableTask(ScannedFiles::Unreadable{path, false, outcome.reason},
                                                    outcome.inB ? QStringLiteral("destino") : QStringLiteral("origen"),
                                                    aRoot, bRoot));
                continue;
            }
            verdict = contentVerdict(outcome.verdict == ContentComparison::Verdict::equal, *aFile, *bFile, m_options);
        }
        if (verdict == TwoWayVerdict::forgetRow) {
            analysis.vanishedPaths.append(path);
            continue;
        }
        if (SyncTaskPtr task = twoWayTask(path, aRoot, bRoot, verdict, aFile, bFile)) {
            analysis.plan.append(std::move(task));
            continue;
        }
        if (!aFile && !bFile)
            continue;
        // At most one task per file, as one way: a completed no-op for a
        // path left as it is; only files equal on both sides are in sync.
        if (verdict == TwoWayVerdict::inSync)
            analysis.inSyncFiles.append(InSyncFile{path, aFile->size, aFile->modifiedUs});
        const FileMetadata& shown = aFile ? *aFile : *bFile;
        analysis.plan.append(
            sourceTask(path, aRoot, bRoot, SyncAction::identical, shown, SyncStatus::completed));
    }
    analysis.summarize();
    return analysis;
}

void ChangeAnalyzer::planEmptiedFolders(const PartialRunPaths& scope, const QStringList& relativePaths,
                                        const QString& targetPath, const QString& sourcePath, SyncPlan& plan) const
{
    const QStringList gone = scope.targetFoldersGoneFromSource(relativePaths);
    if (gone.isEmpty())
        return;
    QSet<QString> deleted;
    QSet<QString> copied;
    for (const SyncTaskPtr& task : std::as_const(plan)) {
        if (task->action == SyncAction::deleteInTarget && !task->keepTargetVersion)
            deleted.insert(task->taskId);
        else if (task->action == SyncAction::copyToTarget)
            copied.insert(task->taskId);
    }
    const QChar separator = platform::separator();
    const FolderScanner scanner(m_fileSystem);
    QStringList planned;
    for (const QString& folder : gone) {
        const auto below = [&](const QString& relative) {
            return relative.isEmpty() ? folder : QString(folder + separator + relative);
        };
        ScannedFiles scanned = scanner.scan(platform::joinPath(targetPath, folder));
        EmptiedTargetFolders emptied;
        while (std::optional<ScannedFiles::Entry> entry = scanned.takeNext()) {
            const QString path = below(entry->relativePath);
            if (!deleted.contains(path))
                emptied.keepEntry(path);
        }
        for (const QString& temporary : scanned.leftoverTemporaries())
            emptied.keepEntry(below(temporary));
        for (const ScannedFiles::Unreadable& entry : scanned.unreadable()) {
            if (entry.isFolder)
                emptied.keepFolder(below(entry.relativePath));
            else
                emptied.keepEntry(below(entry.relativePath));
        }
        for (const QString& aside : scanned.foldersKeepingSomethingAside())
            emptied.keepFolder(below(aside));
        QStringList folders{folder};
        for (const QString& inner : scanned.folders())
            folders.append(below(inner));
        // The source has no folder here, so none below it either; a source
        // file in the folder's place is copied, which removes it then.
        planned += emptied.topmost(folders, [&copied](const QString& path) { return !copied.contains(path); });
    }
    // A folder handed over beside one above it is removed with that one.
    const QSet<QString> plannedSet(planned.cbegin(), planned.cend());
    for (const QString& folder : std::as_const(planned)) {
        bool insideAnother = false;
        for (qsizetype cut = folder.lastIndexOf(separator); cut > 0 && !insideAnother;
             cut = folder.lastIndexOf(separator, cut - 1))
            insideAnother = plannedSet.contains(folder.left(cut));
        if (!insideAnother)
            plan.append(emptyFolderTask(folder, sourcePath, targetPath));
    }
}

}  // namespace corvane
