/*
 * Turns application state, tasks and job settings into the Spanish texts and the colours the
 * panels show. The functions hold no changing state and take the current time as an argument, so
 * equal input gives equal output. Larger texts are built from smaller ones: phaseText joins
 * clockText and formatDuration, and conflictRuleNotice uses conflictRuleLabel.
 */
#include "ui/panels/PanelTexts.h"

#include "ui/shell/Theme.h"

#include <array>
#include <utility>

namespace corvane::panels {

// The order of the tests decides when several flags are set: analysis hides a running sync, and a
// pause counts only while syncing.
QString consoleStatusText(const SyncAppState& state)
{
    if (state.isAnalyzing)
        return QStringLiteral("Discovery: Analizando marcas de tiempo y metadatos...");
    if (!state.isSyncing)
        return QStringLiteral("Consola del Sistema Lista. Esperando comandos...");
    const QString file = lastPathComponent(state.activeFile);
    if (state.isPaused)
        return QStringLiteral("Copia Atómica: [PAUSADO] - ") + file;
    // Passing both strings to one arg() call fills them in a single pass, so a file name
    // containing "%2" stays as it is. A speed of 5242880 shows as 5.00.
    return QStringLiteral("Copia Atómica: Transfiriendo [%1] - %2 MB/s")
        .arg(file, QString::number(state.currentSpeed / 1024.0 / 1024.0, 'f', 2));
}

QString progressText(double globalProgress)
{
    return QStringLiteral("Progreso: %1%").arg(QString::number(globalProgress, 'f', 1));
}

// The first tag found anywhere in the line wins, so table order matters for a line with several
// tags. Tags include their closing bracket, which keeps "[DELETE]" from matching "[DELETE - OK]".
// A line without a known tag gets the neutral colour.
QColor consoleLineColour(const QString& line)
{
    static const std::array<std::pair<QString, QRgb>, 9> table{{
        {QStringLiteral("[COPY - OK]"), theme::success},
        {QStringLiteral("[DELETE - OK]"), theme::success},
        {QStringLiteral("[SUCCESS]"), theme::success},
        {QStringLiteral("[SKIP - File Locked]"), theme::error},
        {QStringLiteral("[ERROR]"), theme::error},
        {QStringLiteral("[FATAL]"), theme::error},
        {QStringLiteral("[CONNECT]"), theme::primary},
        {QStringLiteral("[START]"), theme::primary},
        {QStringLiteral("[DELETE]"), theme::warning},
    }};
    for (const auto& [tag, colour] : table) {
        if (line.contains(tag))
            return QColor::fromRgba(colour);
    }
    // The program's own lines carry their phase before the outcome
    // ("[ANALYZE - ERROR]", "[SYNC - FATAL]", "[SYNC - OK]"): the table above
    // misses them, so they are looked for after it.
    static const std::array<std::pair<QString, QRgb>, 5> phaseTags{{
        {QStringLiteral(" - ERROR]"), theme::error},
        {QStringLiteral(" - FATAL]"), theme::error},
        {QStringLiteral("RUN ERROR]"), theme::error},
        {QStringLiteral(" - OK]"), theme::success},
        {QStringLiteral(" - SUCCESS]"), theme::success},
    }};
    for (const auto& [tag, colour] : phaseTags) {
        if (line.contains(tag))
            return QColor::fromRgba(colour);
    }
    return QColor::fromRgba(theme::neutral);
}

// Scans backwards twice: past trailing separators, then to the separator before the name.
// "C:\data\" gives "data"; a path of separators alone, or an empty one, gives an empty string.
QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && (path[end - 1] == QLatin1Char('/') || path[end - 1] == QLatin1Char('\\')))
        --end;
    qsizetype start = end;
    while (start > 0 && path[start - 1] != QLatin1Char('/') && path[start - 1] != QLatin1Char('\\'))
        --start;
    return path.mid(start, end - start);
}

QString formatDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                       const QDateTime& now)
{
    if (!start)
        return QStringLiteral("--");
    // Works in microseconds, with each unit cut down to whole numbers. For 3,725,000 ms, hours is
    // 1, minutes is 62 in total and total is 3725, so seconds is 3725 - 3720 = 5 and the result is
    // "1h 2m 5s".
    const qint64 d = start->msecsTo(end.value_or(now)) * 1000;
    const qint64 hours = d / 3'600'000'000LL;
    const qint64 minutes = d / 60'000'000LL;
    const qint64 total = d / 1'000'000LL;
    const qint64 seconds = total - 60 * minutes;
    if (hours <= 0) {
        if (minutes <= 0)
            return QStringLiteral("%1s").arg(total);
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
    }
    // minutes counts the whole span, so the hours already shown are taken out here.
    return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes - 60 * hours).arg(seconds);
}

QString clockText(const std::optional<QDateTime>& time)
{
    return time ? time->toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("--:--:--");
}

QString phaseText(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end, const QDateTime& now)
{
    return QStringLiteral("%1 - %2 (%3)").arg(clockText(start), clockText(end), formatDuration(start, end, now));
}

QString affectedFilesText(int count)
{
    return QStringLiteral("%1 archivos").arg(count);
}

QString conflictRuleLabel(ConflictRule rule)
{
    switch (rule) {
    case ConflictRule::compareTimestamp: return QStringLiteral("Mantener Más Reciente");
    case ConflictRule::overwriteAlways: return QStringLiteral("Sobreescribir Siempre");
    case ConflictRule::skipIfExists: return QStringLiteral("Omitir existentes");
    }
    // Reached only by a value outside the three enumerators; leaving out a default case lets
    // compilers warn when a new rule is not handled.
    return {};
}

// The cycle visits all three rules: most recent, skip existing, overwrite always, and back to most
// recent.
ConflictRule nextConflictRule(ConflictRule rule)
{
    switch (rule) {
    case ConflictRule::compareTimestamp: return ConflictRule::skipIfExists;
    case ConflictRule::skipIfExists: return ConflictRule::overwriteAlways;
    case ConflictRule::overwriteAlways: return ConflictRule::compareTimestamp;
    }
    return rule;
}

QString conflictRuleNotice(ConflictRule newRule)
{
    return QStringLiteral("Regla de conflicto cambiada a: ") + conflictRuleLabel(newRule);
}

// watchStopped has no effect while real-time sync is off.
QString realTimeValue(bool active, bool watchStopped)
{
    if (!active)
        return QStringLiteral("Inactivo");
    return watchStopped ? QStringLiteral("Vigilancia detenida (Reintentando...)") : QStringLiteral("Activo (Escuchando...)");
}

// The argument is the old value, so the text names the opposite state, the one just entered.
QString realTimeNotice(bool wasActive)
{
    return wasActive ? QStringLiteral("Monitoreo en Tiempo Real Desactivado")
                     : QStringLiteral("Monitoreo en Tiempo Real Activado");
}

// A message recorded in the task wins, even for a conflict; the fixed texts are fallbacks, and
// whatever is not a conflict is described as a locked file.
QString incidentReason(const SyncTask& task)
{
    if (task.errorMessage)
        return *task.errorMessage;
    if (task.action == SyncAction::conflict)
        return QStringLiteral("Edición independiente paralela en ambos lados (Colisión)");
    return QStringLiteral("Archivo bloqueado o en uso exclusivo por otro proceso.");
}

}  // namespace corvane::panels
