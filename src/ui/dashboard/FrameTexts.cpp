/*
 * Turns job and app state into the labels, colours and icon names that the dashboard places, and
 * builds edited copies of a job. Nothing here keeps state: an edit comes back as a new SyncJob.
 * Reading a card's path and replacing it both go through showsSource, so they pick the same stored
 * side. A direction change reads both cards first, then stores them in the order of the copy;
 * exchangesFolders tries that same edit to see whether the source moves.
 */
#include "ui/dashboard/FrameTexts.h"

#include "ui/shell/Theme.h"

namespace corvane::dashboard {

QString jobStatusLabel(JobStatus status)
{
    switch (status) {
    case JobStatus::syncing: return QStringLiteral("Sincronizando");
    case JobStatus::synced: return QStringLiteral("Al día");
    case JobStatus::error: return QStringLiteral("Fallo");
    case JobStatus::idle: return QStringLiteral("Idle");
    }
    return {};
}

QColor jobStatusColour(JobStatus status)
{
    switch (status) {
    case JobStatus::syncing: return QColor::fromRgba(theme::running);
    case JobStatus::synced: return QColor::fromRgba(theme::success);
    case JobStatus::error: return QColor::fromRgba(theme::error);
    case JobStatus::idle: return QColor::fromRgba(theme::neutral);
    }
    return QColor::fromRgba(theme::neutral);
}

QString jobTabLabel(JobStatus status, bool watchStopped)
{
    return watchStopped && status != JobStatus::syncing ? QStringLiteral("Vigilancia detenida") : jobStatusLabel(status);
}

QColor jobTabColour(JobStatus status, bool watchStopped)
{
    // Same condition as in jobTabLabel; the two must change together or a tab's dot would
    // contradict its text.
    return watchStopped && status != JobStatus::syncing ? QColor::fromRgba(theme::warning) : jobStatusColour(status);
}

QString headerSubtitle(const SyncJob& job)
{
    const QString mode = job.direction() == SyncDirection::biDirectional ? QStringLiteral("Sincronización Bidireccional")
                                                                         : QStringLiteral("Copia Unidireccional");
    // The time is optional, so it is tested before it is dereferenced; a one-way job without one
    // gives "Copia Unidireccional - Sin sincronizaciones previas".
    const QString last = job.lastSyncTime()
        ? QStringLiteral("Última sincronización: ") + job.lastSyncTime()->toString(QStringLiteral("dd/MM HH:mm:ss"))
        : QStringLiteral("Sin sincronizaciones previas");
    return mode + QStringLiteral(" - ") + last;
}

QString folderCardLabel(FolderCardSide side)
{
    return side == FolderCardSide::a ? QStringLiteral("Carpeta A") : QStringLiteral("Carpeta B");
}

namespace {

// The card shows the source unless exactly one of "card B" and "reversed" holds.
bool showsSource(const SyncJob& job, FolderCardSide side)
{
    // For a reversed job, card A gives true != true, so the target, and card B gives false !=
    // true, so the source.
    return (side == FolderCardSide::a) != job.isReversedUi();
}

}  // namespace

QString folderCardPath(const SyncJob& job, FolderCardSide side)
{
    return showsSource(job, side) ? job.sourcePath() : job.targetPath();
}

QString folderCardStatus(const SyncJob& job, FolderCardSide side)
{
    const bool a = side == FolderCardSide::a;
    if (!job.isReversedUi())
        return a ? QStringLiteral("Estatus: Origen enviando a B") : QStringLiteral("Estatus: Recibiendo datos de A");
    return a ? QStringLiteral("Estatus: Recibiendo datos de B") : QStringLiteral("Estatus: Origen enviando a A");
}

QString folderPickerTitle(FolderCardSide side)
{
    return QStringLiteral("Seleccionar Carpeta para ") + folderCardLabel(side);
}

SyncJob withCardFolder(const SyncJob& job, FolderCardSide side, const QString& folder)
{
    if (showsSource(job, side))
        return job.copyWith({.sourcePath = folder});
    return job.copyWith({.targetPath = folder});
}

DirectionChoice directionChoiceOf(const SyncJob& job)
{
    // Tested first because a two-way job can still carry isReversedUi from an earlier B → A
    // choice; the flag then only says which card shows which path.
    if (job.direction() == SyncDirection::biDirectional)
        return DirectionChoice::twoWay;
    return job.isReversedUi() ? DirectionChoice::bToA : DirectionChoice::aToB;
}

QString directionChoiceLabel(DirectionChoice choice)
{
    switch (choice) {
    case DirectionChoice::aToB:
        return QStringLiteral("Unidireccional A → B");
    case DirectionChoice::bToA:
        return QStringLiteral("Unidireccional B → A");
    case DirectionChoice::twoWay:
        break;
    }
    return QStringLiteral("Bidireccional A ⇄ B");
}

SyncJob withDirectionChoice(const SyncJob& job, DirectionChoice choice)
{
    // Only the direction is set: paths and isReversedUi stay, so both cards go on showing the same
    // folders.
    if (choice == DirectionChoice::twoWay)
        return job.copyWith({.direction = SyncDirection::biDirectional});
    // Read through the cards before anything is swapped. With source X, target Y and not reversed,
    // A is X and B is Y; choosing B → A stores source Y, target X and reversed, and card A, now
    // showing the target, still reads X.
    const QString folderA = folderCardPath(job, FolderCardSide::a);
    const QString folderB = folderCardPath(job, FolderCardSide::b);
    const bool reversed = choice == DirectionChoice::bToA;
    return job.copyWith({.sourcePath = reversed ? folderB : folderA,
                         .targetPath = reversed ? folderA : folderB,
                         .direction = SyncDirection::oneWay,
                         .isReversedUi = reversed});
}

bool exchangesFolders(const SyncJob& job, DirectionChoice choice)
{
    // Compares paths, so it is false for two-way, for the direction already in use and when both
    // folders are the same path.
    return withDirectionChoice(job, choice).sourcePath() != job.sourcePath();
}

QString directionIconName(const SyncJob& job)
{
    if (job.direction() == SyncDirection::biDirectional)
        return QStringLiteral("two-way");
    return job.isReversedUi() ? QStringLiteral("arrow-left") : QStringLiteral("arrow-right");
}

bool jobIsRunning(const SyncAppState& state, const SyncJob& job)
{
    // The analysis and sync flags carry no job id, so they are counted against the selected job.
    const bool selected = state.activeJob && state.activeJob->id() == job.id();
    if (selected && (state.isAnalyzing || state.isSyncing))
        return true;
    // Any run of the job under way here (whoever started it, its finishing
    // steps included): a folder changed under it would have its end record
    // the old pair's files.
    if (state.runningJobIds.contains(job.id()))
        return true;
    // The selection may have moved on while the run goes on.
    return state.isSyncing && job.status() == JobStatus::syncing;
}

}  // namespace corvane::dashboard
