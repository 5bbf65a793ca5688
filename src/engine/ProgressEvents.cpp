/*
 * Turns the steps of a run into SyncProgress events holding a byte count, a fraction, a speed, a
 * current file, a console line and a status. Every event is put together by event(), and nothing
 * here keeps state, so the figures and the order of events are the caller's. Events whose builder
 * takes no speed report 0, and workerProgress() and chunkProgress() carry an empty console line
 * because they only move figures. Copy and delete lines get a mark from copyMark() or deleteMark()
 * when the task runs from B into A.
 */
#include "engine/ProgressEvents.h"

#include "engine/ConflictOutcome.h"

namespace corvane::ProgressEvents {

namespace {

// Values go in by position, so their order here must match what SyncProgress expects; the last one
// is 0 for every event.
SyncProgress event(qint64 bytes, double fraction, double speed, QString currentFile, QString logMessage,
                   SyncStatus status)
{
    return SyncProgress{bytes, fraction, speed, std::move(currentFile), std::move(logMessage), status, 0};
}

// The marks of a two-way job's tasks from B into A; the lines of tasks from
// A into B are those of a one-way job.
QString copyMark(const SyncTask& task)
{
    // The mark brings its own leading space, so the texts put %1 right behind a word:
    // "Transferencia: x" without a mark, "Transferencia (B → A): x" with one.
    return task.direction == TaskDirection::bToA ? QStringLiteral(" (B → A)") : QString();
}

QString deleteMark(const SyncTask& task)
{
    return task.direction == TaskDirection::bToA ? QStringLiteral(" (en A)") : QString();
}

// A busy file may come without a reason, and then the brackets are left out; the other line always
// ends with the reason, even an empty one.
QString skipLine(const SyncTask& task, bool fileInUse)
{
    const QString reason = task.errorMessage.value_or(QString());
    if (fileInUse) {
        // The path is appended after arg() has run, so a file name holding "%1" is not taken for a
        // placeholder.
        const QString line = QStringLiteral("[SKIP - File Locked] El archivo está siendo usado por otro proceso o no "
                                            "tiene permisos%1: ")
                                 .arg(copyMark(task))
            + task.taskId;
        return reason.isEmpty() ? line : line + QStringLiteral(" (") + reason + QLatin1Char(')');
    }
    // One arg() call with all three strings replaces them in a single pass; chained calls would
    // also replace a "%3" that came in with the path.
    return QStringLiteral("[SKIP - ERROR] No se pudo copiar%1 %2: %3").arg(copyMark(task), task.taskId, reason);
}

}  // namespace

SyncProgress zeroWork()
{
    // With nothing to do there is no total to divide by, so the fraction is given directly as 1.0,
    // and the finished marker takes the place of a file.
    return event(0, 1.0, 0, SyncProgress::finishedMarker(),
                 QStringLiteral("[SUCCESS] Nada por sincronizar. Todos los archivos idénticos."),
                 SyncStatus::completed);
}

SyncProgress deleteStart(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[DELETE] Removiendo%1: ").arg(deleteMark(task)) + task.taskId, SyncStatus::deleting);
}

SyncProgress deleteDone(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[DELETE - OK] Removido con éxito%1: ").arg(deleteMark(task)) + task.taskId,
                 SyncStatus::completed);
}

SyncProgress deleteFailed(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[DELETE - ERROR] No se pudo eliminar%1 %2: %3")
                     .arg(deleteMark(task), task.taskId, task.errorMessage.value_or(QString())),
                 SyncStatus::failed);
}

SyncProgress folderCreation(const QString& perfil, qint64 bytes)
{
    // Belongs to no single task, so a fixed text stands where other events have the task's path.
    return event(bytes, 0, 0, QStringLiteral("Preparando directorios..."),
                 QStringLiteral("[SYNC] [%1] Creando árbol de directorios asincronamente...").arg(perfil),
                 SyncStatus::pending);
}

SyncProgress workerProgress(double fraction, double speed, qint64 bytes)
{
    // Figures of the parallel copies together, hence a general text instead of one file's path.
    return event(bytes, fraction, speed, QStringLiteral("Copia paralela en curso"), QString(),
                 SyncStatus::copying);
}

SyncProgress workerCompletion(const SyncTask& task, double fraction, double speed, qint64 bytes)
{
    return event(bytes, fraction, speed, task.taskId,
                 QStringLiteral("[COPY - OK] Transferencia%1: ").arg(copyMark(task)) + task.taskId,
                 SyncStatus::completed);
}

SyncProgress copySkipped(const SyncTask& task, bool fileInUse, double fraction, qint64 bytes)
{
    // The status is skippedLocked even when the file was not in use; only the console line tells
    // the two cases apart.
    return event(bytes, fraction, 0, task.taskId, skipLine(task, fileInUse), SyncStatus::skippedLocked);
}

SyncProgress copyFailed(const SyncTask& task, const QString& error, double fraction, qint64 bytes)
{
    // The reason comes from the `error` argument; the task's own errorMessage is not read here.
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[COPY - ERROR] Excepción general%1 en %2: %3")
                     .arg(copyMark(task), task.taskId, error),
                 SyncStatus::failed);
}

SyncProgress conflictSettled(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[CONFLICT - OK] Conflicto resuelto: ") + ConflictOutcome::describe(task),
                 SyncStatus::completed);
}

QString changedTargetKeptText(const SyncTask& task)
{
    return QStringLiteral("[CONFLICT] El archivo de destino cambió durante la sincronización%1; se conserva como %2: %3")
        .arg(copyMark(task), task.keptTargetAs.value_or(QString()), task.taskId);
}

SyncProgress changedTargetKept(const SyncTask& task, double fraction, qint64 bytes)
{
    // Reported as completed despite the [CONFLICT] tag, since the copy itself succeeded.
    return event(bytes, fraction, 0, task.taskId, changedTargetKeptText(task), SyncStatus::completed);
}

SyncProgress largeCopyStart(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[COPY] Iniciando copia secuencial optimizada%1 de: ").arg(copyMark(task))
                     + task.taskId,
                 SyncStatus::copying);
}

SyncProgress chunkProgress(const SyncTask& task, double fraction, double speed, qint64 bytes)
{
    return event(bytes, fraction, speed, task.taskId, QString(), SyncStatus::copying);
}

SyncProgress largeCopyDone(const SyncTask& task, double fraction, double speed, qint64 bytes)
{
    // The size is turned into a string first because the arg() overload that takes several values
    // at once accepts only strings.
    return event(bytes, fraction, speed, task.taskId,
                 QStringLiteral("[COPY - OK] Transferencia segura exitosa%1: %2 (%3 Bytes)")
                     .arg(copyMark(task), task.taskId, QString::number(task.fileSize)),
                 SyncStatus::completed);
}

SyncProgress attributesUpdated(const SyncTask& task, double fraction, qint64 bytes)
{
    return event(bytes, fraction, 0, task.taskId, QStringLiteral("[ATTRIB - OK] Atributos actualizados: ") + task.taskId,
                 SyncStatus::completed);
}

SyncProgress attributesNotUpdated(const SyncTask& task, bool skipped, double fraction, qint64 bytes)
{
    // `skipped` changes the status alone; the console line is the same for both outcomes.
    return event(bytes, fraction, 0, task.taskId,
                 QStringLiteral("[ATTRIB - ERROR] No se pudieron actualizar los atributos de %1: %2")
                     .arg(task.taskId, task.errorMessage.value_or(QString())),
                 skipped ? SyncStatus::skippedLocked : SyncStatus::failed);
}

SyncProgress attributesNotKept(const QString& fileSystem, const QString& firstTaskId, double fraction, qint64 bytes)
{
    // A file system without a name is shown as "desconocido". The status is pending because this
    // is a notice about the run, not the outcome of the first file it names.
    return event(bytes, fraction, 0, firstTaskId,
                 QStringLiteral("[SYNC - WARNING] El sistema de archivos del destino (%1) no admite ACL ni atributos "
                                "extendidos: los archivos se copian sin ellos (el primero: %2).")
                     .arg(fileSystem.isEmpty() ? QStringLiteral("desconocido") : fileSystem, firstTaskId),
                 SyncStatus::pending);
}

SyncProgress done(double speed, qint64 bytes)
{
    // The speed is in bytes per second and the line shows it divided by 1024 twice: 5242880 gives
    // "5.00 MB/s".
    return event(bytes, 1.0, speed, SyncProgress::finishedMarker(),
                 QStringLiteral("[DONE] Proceso global de sincronización concluido. Velocidad promedio: %1 MB/s.")
                     .arg(QString::number(speed / 1024.0 / 1024.0, 'f', 2)),
                 SyncStatus::completed);
}

SyncProgress cancellation(int processed, int total, qint64 bytes)
{
    // The casts keep the division from being a whole-number one: 3 of 4 gives 0.75, not 0. A total
    // of 0 is raised to 1, so a run cancelled before it had any tasks reports 0 instead of
    // dividing by zero.
    return event(bytes, double(processed) / double(qMax(total, 1)), 0, SyncProgress::cancelledMarker(),
                 QStringLiteral("[CANCEL] Sincronización cancelada por el usuario."), SyncStatus::failed);
}

}  // namespace corvane::ProgressEvents
