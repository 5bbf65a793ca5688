/*
 * Builds the title, text and confirm label for the dashboard's two confirmations. Both functions
 * only read the job and return the words; asking the person and storing the change are left to the
 * caller.
 */
#include "ui/dashboard/DashboardQuestions.h"

namespace corvane::dashboard {

Confirmation exchangeQuestion(const SyncJob& job, DirectionChoice choice)
{
    // The choice is applied to a copy first, so the paths and the deletion setting read below
    // describe the next run, not the present one.
    const SyncJob exchanged = withDirectionChoice(job, choice);
    const QString source = exchanged.sourcePath();
    const QString target = exchanged.targetPath();
    // Both paths go into one arg call, which fills the markers in a single pass, so a folder name
    // containing %2 stays as it is.
    QString text = QStringLiteral("Origen: %1\nDestino: %2\n\n").arg(source, target);
    text += QStringLiteral("La próxima sincronización copiará a %1 lo que tenga %2").arg(target, source);
    text += exchanged.propagateDeletions()
        ? QStringLiteral(" y se borrarán de %1 los archivos que %2 no tenga.").arg(target, source)
        : QStringLiteral(".");
    return {.title = QStringLiteral("¿Intercambiar origen y destino de \"%1\"?").arg(job.name()),
            .text = text,
            .confirmLabel = QStringLiteral("Intercambiar")};
}

Confirmation removalQuestion(const SyncJob& job)
{
    return {.title = QStringLiteral("¿Eliminar el trabajo \"%1\"?").arg(job.name()),
            .text = QStringLiteral("El trabajo deja de sincronizarse y se quita de la lista, con su configuración. "
                                   "Las carpetas y sus archivos no se tocan:\n%1\n%2")
                        .arg(folderCardPath(job, FolderCardSide::a), folderCardPath(job, FolderCardSide::b)),
            .confirmLabel = QStringLiteral("Eliminar trabajo")};
}

}  // namespace corvane::dashboard
