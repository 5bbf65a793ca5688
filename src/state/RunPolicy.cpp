/*
 * Turns a request into the flags that set its run apart, then words that run's closing and failure
 * lines. `of` starts from the header's defaults and changes only what differs; the tag it sets is
 * later compared by the three line methods to choose their text. A tag changed in one place must
 * therefore change in the others, or its lines fall through to the automation wording.
 */
#include "state/RunPolicy.h"

namespace corvane {

RunPolicy RunPolicy::of(const RunRequest& request)
{
    RunPolicy policy;
    // Tested before the origin, so a partial request gets this policy even when its origin is
    // `manual` or `cli`.
    if (!request.isFull()) {
        policy.tag = QStringLiteral("REAL-TIME");
        policy.reportTitleSuffix = QStringLiteral(" (Parcial/Real-Time)");
        policy.mergesSnapshot = true;
        policy.followedWhenSelected = false;
        policy.handsOverToFullRun = true;
        return policy;
    }
    switch (request.origin) {
    case RunOrigin::manual:
    case RunOrigin::cli:
        policy.tag = QStringLiteral("SYNC");
        policy.tellsEachPhase = true;
        policy.followedAlways = true;
        break;
    // An origin without a case of its own lands here and counts as a trigger: a full run from it
    // records even when nothing had to be done.
    default:
        policy.tag = QStringLiteral("AUTOMATION");
        policy.recordsUpToDate = true;
        policy.marksFailedAnalysis = true;
        break;
    }
    return policy;
}

QString RunPolicy::analysisFailedLine(const QString& error) const
{
    if (tag == QLatin1String("SYNC"))
        return QStringLiteral("[ANALYZE - ERROR] Fallo al mapear directorios: ") + error;
    if (tag == QLatin1String("REAL-TIME"))
        return QStringLiteral("[REAL-TIME - FATAL] Error en Watcher: ") + error;
    return QStringLiteral("[AUTOMATION - FATAL] Error al ejecutar disparador: ") + error;
}

QString RunPolicy::doneLine(const QString& jobName) const
{
    if (tag == QLatin1String("SYNC"))
        return QStringLiteral("[SYNC - OK] Respaldo finalizado y base de datos auditada.");
    if (tag == QLatin1String("REAL-TIME"))
        return QStringLiteral("[REAL-TIME - SUCCESS] Sincronización instantánea finalizada.");
    // Reached by any tag not matched above, an empty one included; only this wording names the
    // job.
    return QStringLiteral("[AUTOMATION - SUCCESS] Sincronización automática de \"%1\" finalizada con éxito.").arg(jobName);
}

QString RunPolicy::doneWithFailuresLine(const QString& jobName, int failed) const
{
    if (tag == QLatin1String("SYNC")) {
        return QStringLiteral("[SYNC - ERROR] Respaldo finalizado con %1 archivos fallidos u omitidos; revise el "
                              "Registro de Alertas.")
            .arg(failed);
    }
    if (tag == QLatin1String("REAL-TIME")) {
        return QStringLiteral("[REAL-TIME - ERROR] Sincronización instantánea finalizada con %1 archivos fallidos u "
                              "omitidos.")
            .arg(failed);
    }
    return QStringLiteral("[AUTOMATION - ERROR] Sincronización automática de \"%1\" finalizada con %2 archivos "
                          "fallidos u omitidos.")
        .arg(jobName)
        .arg(failed);
}

}  // namespace corvane
