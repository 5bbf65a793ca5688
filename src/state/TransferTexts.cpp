/*
 * Turns byte counts and seconds into the Spanish progress texts, with no state kept between calls.
 * transfer joins the pieces: two byteSize figures, then the pause note or timeLeft. Figures are
 * rounded before their unit is settled.
 */
#include "state/TransferTexts.h"

#include <array>
#include <cmath>

namespace corvane::TransferTexts {

QString byteSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qMax<qint64>(0, bytes));
    static constexpr std::array<const char*, 4> units{"KiB", "MiB", "GiB", "TiB"};
    double unitSize = 1.0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        unitSize *= 1024.0;
        const double value = double(bytes) / unitSize;
        const QLatin1String unit(units[i]);
        // 10189 bytes is about 9.95 KiB, which rounds to 100 tenths and so falls through to "10
        // KiB".
        const auto tenths = qint64(std::llround(value * 10.0));
        if (tenths < 100) {
            const QString whole = QString::number(tenths / 10);
            return tenths % 10 == 0 ? QStringLiteral("%1 %2").arg(whole, unit)
                                    : QStringLiteral("%1,%2 %3").arg(whole).arg(tenths % 10).arg(unit);
        }
        const auto rounded = qint64(std::llround(value));
        // 1048064 bytes round to 1024 KiB, so the loop moves on and gives "1 MiB". The last unit
        // accepts whatever size is left.
        if (rounded < 1024 || i + 1 == units.size())
            return QStringLiteral("%1 %2").arg(rounded).arg(unit);
    }
    return {};
}

QString timeLeft(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    if (seconds < 60) {
        // 41 gives 45; 56 to 59 give 60 and fall through to "~1 min".
        const qint64 rounded = (seconds + 4) / 5 * 5;
        if (rounded < 60)
            return QStringLiteral("quedan ~%1 s").arg(rounded);
    }
    // Hours are split from the rounded minutes: 3570 s makes 60 and reads "~1 h".
    const qint64 minutes = qMax<qint64>(1, (seconds + 30) / 60);
    if (minutes < 60)
        return QStringLiteral("quedan ~%1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (minutes % 60 == 0)
        return QStringLiteral("quedan ~%1 h").arg(hours);
    return QStringLiteral("quedan ~%1 h %2 min").arg(hours).arg(minutes % 60);
}

QString pausedNote()
{
    return QStringLiteral(" - En pausa");
}

QString transfer(const ByteProgress& progress, bool paused)
{
    if (progress.total <= 0)
        return {};
    QString text = QStringLiteral("%1 de %2").arg(byteSize(progress.copied), byteSize(progress.total));
    // A pause hides the estimate. At 0 seconds timeLeft is empty, so the dash is left out too.
    if (paused)
        text += pausedNote();
    else if (progress.secondsLeft && *progress.secondsLeft > 0)
        text += QStringLiteral(" - ") + timeLeft(*progress.secondsLeft);
    return text;
}

}  // namespace corvane::TransferTexts
