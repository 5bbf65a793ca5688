/*
 * Registers the bundled typefaces with Qt and builds fonts that carry their own list of
 * substitutes. Font setup and the style sheet share familiesWithFallbacks, so both fall back in
 * the same order. Problems are logged and never stop the program.
 */
#include "ui/shell/FontLoader.h"

#include "ui/shell/Theme.h"

#include <QDebug>
#include <QDirIterator>
#include <QFontDatabase>

namespace corvane::fonts {

QStringList loadBundledFonts()
{
    QDirIterator it(QStringLiteral(":/fonts"), QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        // A negative id means Qt rejected the file; the loop goes on with the others.
        if (QFontDatabase::addApplicationFont(file) < 0)
            qWarning().noquote() << "Corvane: font not loaded:" << file;
    }
    QStringList available;
    for (const QString& family : {theme::titleFamily, theme::bodyFamily, theme::consoleFamily, theme::codeFamily}) {
        if (QFontDatabase::hasFamily(family))
            available.append(family);
        else
            qWarning().noquote() << "Corvane: font family missing, using a fallback:" << family;
    }
    return available;
}

QStringList familiesWithFallbacks(const QString& family)
{
    // Order is preference: the title face gives Outfit, Inter, then the system's general font; the
    // console face gives JetBrains Mono, Fira Code, then the system's fixed font.
    QStringList families{family};
    if (family == theme::titleFamily)
        families << theme::bodyFamily;
    if (family == theme::consoleFamily)
        families << theme::codeFamily;
    if (family == theme::codeFamily)
        families << theme::consoleFamily;
    if (family == theme::consoleFamily || family == theme::codeFamily)
        families << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    else
        families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return families;
}

QFont font(const QString& family, int pointSize, int weight)
{
    QFont result;
    result.setFamilies(familiesWithFallbacks(family));
    // Zero or less, such as the default -1, keeps QFont's own size; the weight below works alike.
    if (pointSize > 0)
        result.setPointSize(pointSize);
    if (weight > 0)
        result.setWeight(QFont::Weight(weight));
    if (family == theme::consoleFamily || family == theme::codeFamily)
        result.setStyleHint(QFont::Monospace);
    return result;
}

}  // namespace corvane::fonts
