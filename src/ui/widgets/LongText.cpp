/*
 * Makes long texts fit where they are shown by breaking or cutting them, and copies texts to the
 * clipboard. toolTip() joins the steps: elidedTitle() limits the length, wrapped() adds the
 * breaks, and escaping comes last, so escape sequences neither count towards the columns nor get
 * split by a break.
 */
#include "ui/widgets/LongText.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane::longText {

QString wrapped(const QString& text, int columns)
{
    if (columns <= 0)
        return text;
    QString result;
    result.reserve(text.size() + text.size() / columns + 1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!result.isEmpty())
            result.append(QLatin1Char('\n'));
        qsizetype start = 0;
        while (line.size() - start > columns) {
            qsizetype cut = start + columns;
            // Looks back from the limit through the last third for a separator to end on. With 9
            // columns, "folder/reports/x" is cut after 7 characters; without the slash it would be
            // cut at 9.
            for (qsizetype i = cut; i > start + columns * 2 / 3; --i) {
                const QChar c = line.at(i - 1);
                if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\')) {
                    cut = i;
                    break;
                }
            }
            // A surrogate pair stays whole.
            if (line.at(cut - 1).isHighSurrogate())
                --cut;
            result.append(QStringView(line).sliced(start, cut - start));
            result.append(QLatin1Char('\n'));
            start = cut;
        }
        result.append(QStringView(line).sliced(start));
    }
    return result;
}

QString toolTip(const QString& text)
{
    const QString shown = elidedTitle(text, int(maxToolTipCharacters));
    return QStringLiteral("<p style=\"white-space:pre\">") + wrapped(shown).toHtmlEscaped() + QStringLiteral("</p>");
}

QString elidedTitle(const QString& text, int maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    // One place is kept for the ellipsis: a limit of 80 leaves 79 characters, or 78 when the cut
    // would split a surrogate pair.
    qsizetype keep = maxCharacters - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

void copyToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace corvane::longText
