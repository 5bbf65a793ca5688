/*
 * Turns the figures of a finished run into the text block for the report log. The block is built
 * top to bottom between rules of 53 equals signs, each figure passing through one helper that pads
 * its label into a column. Job name, conflicts and warnings are escaped on the way in; the fixed
 * labels and numbers are not.
 */
#include "engine/SyncResult.h"

#include "engine/EscapedText.h"

namespace corvane {

namespace {

const QString timePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The padding never cuts: a label of 15 characters or more is followed directly by its value.
QString labelled(const QString& label, const QString& value)
{
    return label.leftJustified(15, QLatin1Char(' ')) + value + QLatin1Char('\n');
}

// 125900 ms gives 2 minutes and 125 % 60 = 5 seconds, so "2m 5s"; hours stay in the minutes.
QString durationText(const QDateTime& start, const QDateTime& end)
{
    const qint64 ms = start.msecsTo(end);
    const qint64 minutes = ms / 60000;           // truncated toward zero
    const qint64 wholeSeconds = ms / 1000;
    const qint64 seconds = ((wholeSeconds % 60) + 60) % 60;  // always 0..59
    return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
}

}  // namespace

QStringList SyncResult::warningsOf(const SyncPlan& plan)
{
    QStringList warnings;
    for (const SyncTaskPtr& task : plan) {
        if (task->warning)
            warnings.append(*task->warning);
    }
    return warnings;
}

QString SyncResult::toLogString() const
{
    const QString rule = QString(53, QLatin1Char('=')) + QLatin1Char('\n');
    QString text;
    text += rule;
    text += QStringLiteral("REPORTE DE SINCRONIZACIÓN: ") + escapedText(jobName) + QLatin1Char('\n');
    text += rule;
    text += labelled(QStringLiteral("Inicio:"), startTime.toString(timePattern));
    text += labelled(QStringLiteral("Fin:"), endTime.toString(timePattern));
    text += labelled(QStringLiteral("Duración:"), durationText(startTime, endTime));
    text += labelled(QStringLiteral("Archivos OK:"), QString::number(filesSucceeded));
    text += labelled(QStringLiteral("Archivos Fallo:"), QString::number(filesFailed));
    // Counted in units of 1024³ bytes: 536870912 bytes print as "0.5000 GB".
    text += labelled(QStringLiteral("Volumen Total:"),
                     QString::number(double(totalBytes) / 1073741824.0, 'f', 4) + QStringLiteral(" GB"));
    for (const QString& conflict : conflicts)
        text += labelled(QStringLiteral("Conflicto:"), escapedText(conflict));
    for (const QString& warning : warnings)
        text += labelled(QStringLiteral("Aviso:"), escapedText(warning));
    text += rule;
    return text;
}

}  // namespace corvane
