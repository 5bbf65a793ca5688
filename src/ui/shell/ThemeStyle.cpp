/*
 * Gives the application its dark look in layers: the Fusion style, a palette, the default font,
 * and a style sheet for widgets picked out by object name. The sheet is a template whose @
 * placeholders are filled from the theme's colours and font families. Everything is computed once,
 * when applyDarkTheme runs, so a later change of colours needs another call.
 */
#include "ui/shell/ThemeStyle.h"

#include "ui/shell/FontLoader.h"
#include "ui/shell/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace corvane::theme {

namespace {

// name() without a format writes "#rrggbb" and drops the alpha: 0xFF00E5FF becomes "#00e5ff". A
// translucent colour would therefore come out opaque, which is why the sheet writes those as
// rgba() itself.
QString hex(QRgb colour)
{
    return QColor::fromRgba(colour).name();
}

// Writes the fallback list as a font-family value, in order of preference. Each name is quoted
// because some contain spaces: the console face starts with "JetBrains Mono", "Fira Code".
QString quotedFamilies(const QString& family)
{
    QStringList quoted;
    for (const QString& f : fonts::familiesWithFallbacks(family))
        quoted.append(QLatin1Char('"') + f + QLatin1Char('"'));
    return quoted.join(QStringLiteral(", "));
}

// Fills the template by plain text replacement, so a placeholder without a replace line below
// would stay in the sheet as it is, and a new one needs its own line.
QString styleSheet()
{
    // A # selector matches a widget's objectName, so renaming a widget silently loses its look.
    // [selected="true"] and [tappable="true"] match dynamic properties; Qt does not restyle a
    // widget by itself when such a property changes later, so it has to be polished again. The
    // rgba() tints repeat theme colours by hand: 0,229,255 is primary and 255,23,68 is error, so a
    // change of those constants has to be made here too.
    QString css = QStringLiteral(R"(
#dashboard, QScrollArea, QScrollArea > QWidget > QWidget#transparent, QStackedWidget { background: @screen; }
#transparent { background: transparent; }
#topBar { background: @surfaceDark; border-bottom: 1px solid @line; }
#appTitle { font-family: @title; font-size: 20px; font-weight: 700; letter-spacing: 3px; color: white; }
#jobTabBar, #jobTabRow { background: @surfaceDark; }
#jobTab { background: transparent; border-radius: 0px; }
#jobTab[selected="true"] { background: rgba(0,229,255,24); }
#jobTabName { color: @neutral; font-size: 13px; }
#jobTabName[selected="true"] { color: white; font-weight: 700; }
#jobTabStatus { color: @neutral; font-size: 11px; }
#tabClose { color: @error; background: transparent; border: none; font-size: 16px; font-weight: 700; padding: 0px; }
#tabClose:disabled { color: rgba(255,23,68,80); }
#jobTitle { font-family: @title; font-size: 28px; font-weight: 700; color: white; }
#jobSubtitle { color: @neutral; font-size: 13px; }
#card, #infoTag { background: @surface; border: 1px solid @line; border-radius: 12px; }
#infoTag[tappable="true"]:hover { border-color: @primary; }
#cardTitle { font-family: @title; font-size: 16px; font-weight: 600; color: white; }
#cardLabel { color: @primary; font-family: @title; font-size: 15px; font-weight: 600; }
#cardPath { color: white; font-size: 13px; }
#separator { background: @line; border: none; }
#mutedText { color: @neutral; font-size: 12px; }
#infoTagLabel { color: @neutral; font-size: 11px; background: transparent; border: none; }
#infoTagValue { color: white; font-size: 13px; font-weight: 600; background: transparent; border: none; }
QPushButton#iconButton { background: transparent; border: none; border-radius: 8px; padding: 4px; }
QPushButton#iconButton:hover { background: rgba(255,255,255,20); }
QPushButton#iconButton:disabled { background: transparent; }
QPushButton#directionButton { background: @surface; border: 1px solid @primary; border-radius: 26px; }
QPushButton#directionButton:hover { background: rgba(0,229,255,30); }
QPushButton#directionButton:disabled { border-color: @line; }
#alertBadge { background: @error; color: white; border-radius: 10px; font-size: 11px; font-weight: 700; }
#emptyTitle { font-family: @title; font-size: 22px; font-weight: 600; color: white; }
#progressConsole { background: @console; border-top: 1px solid @line; }
#progressConsole QStackedWidget, #progressConsole QTreeView { background: @console; border: none; }
#consoleStatus, #consoleProgress, #consoleTransfer { font-family: @mono; font-size: 12px; }
#consoleProgress, #consoleTransfer { color: @neutral; }
#consoleEmpty { color: @neutral; font-size: 13px; }
#consoleLines { font-family: @mono; font-size: 12px; }
#incidentDrawer { background: @surface; border-left: 1px solid @line; }
#incidentDrawer QStackedWidget, #incidentDrawer QTreeView { background: @surface; border: none; }
#drawerTitle { font-family: @title; font-size: 18px; font-weight: 700; color: white; }
#drawerIntro { color: @neutral; font-size: 12px; }
#allClearTitle { font-family: @title; font-size: 18px; font-weight: 600; color: white; }
#snackbar { background: @secondary; color: white; border-radius: 6px; padding: 12px 18px; font-size: 13px; }
QToolTip { background: @surface; color: white; border: 1px solid @line; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: @line; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px; }
QScrollBar::handle:horizontal { background: @line; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
)");
    css.replace(QStringLiteral("@screen"), hex(screenBackground));
    // Must come before "@surface", which is the start of this name: the other way round,
    // "@surfaceDark" would turn into "#1e2235Dark", which is no colour. Keep the longer name first
    // whenever one placeholder begins with another.
    css.replace(QStringLiteral("@surfaceDark"), QStringLiteral("#151826"));
    css.replace(QStringLiteral("@surface"), hex(surface));
    css.replace(QStringLiteral("@console"), hex(consoleBackground));
    // This colour and that of @surfaceDark exist only here, not among the theme's constants.
    css.replace(QStringLiteral("@line"), QStringLiteral("#2C3150"));
    css.replace(QStringLiteral("@primary"), hex(primary));
    css.replace(QStringLiteral("@secondary"), hex(secondary));
    css.replace(QStringLiteral("@error"), hex(error));
    css.replace(QStringLiteral("@neutral"), hex(neutral));
    css.replace(QStringLiteral("@title"), quotedFamilies(titleFamily));
    css.replace(QStringLiteral("@mono"), quotedFamilies(consoleFamily));
    return css;
}

}  // namespace

void applyDarkTheme(QApplication& app)
{
    // Fusion draws its controls from the palette on every platform, whereas native styles may
    // ignore parts of it. The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette covers what the sheet does not name, such as the ground and text of ordinary
    // input fields and lists. A colour set without a group counts for active, inactive and
    // disabled widgets alike.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgba(screenBackground));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(onBackground));
    palette.setColor(QPalette::Base, QColor::fromRgba(background));
    palette.setColor(QPalette::AlternateBase, QColor::fromRgba(surface));
    palette.setColor(QPalette::Text, QColor::fromRgba(onBackground));
    palette.setColor(QPalette::Button, QColor::fromRgba(surface));
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(onSurface));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(primary));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgba(onPrimary));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgba(surface));
    palette.setColor(QPalette::ToolTipText, QColor::fromRgba(onSurface));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(neutral));
    palette.setColor(QPalette::Link, QColor::fromRgba(primary));
    // These have to follow the general settings above, which would otherwise overwrite the
    // disabled group with the normal text colours.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(neutral));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(neutral));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(neutral));
    app.setPalette(palette);
    // Sheet rules that give only a size, such as #jobTabName, keep the body family set here; those
    // with a font-family replace it. This size is in points, the sheet's are in pixels.
    app.setFont(fonts::font(bodyFamily, 10));
    app.setStyleSheet(styleSheet());
}

}  // namespace corvane::theme
