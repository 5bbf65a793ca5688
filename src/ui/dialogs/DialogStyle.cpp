/*
 * Gives the dialogs one common look. applyTo puts a palette, a font and a style sheet on the
 * dialog, while the builders mark their widgets with a "role" property that selectors in that
 * sheet match. A widget built here therefore gets its role's colours only inside a dialog that
 * applyTo has styled. The sheet's check mark and arrow are PNG files that drawnImage paints on
 * first use and finds again on later calls.
 */
#include "ui/dialogs/DialogStyle.h"

#include "ui/shell/FontLoader.h"
#include "ui/shell/Theme.h"

#include <QFrame>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <QPalette>
#include <QPushButton>

namespace corvane::dialogStyle {

namespace {

// QColor::name() writes the colour as "#rrggbb" without the alpha byte: 0xFF141726 becomes
// "#141726".
QString hex(QRgb rgb)
{
    return QColor(rgb).name();
}

// Style sheets take images only from files: the few the dialogs need are
// drawn once per process into a temporary folder.
QString drawnImage(const QString& name, const std::function<void(QPainter&)>& draw)
{
    // Created at the first call and removed with its files when the program exits normally, so the
    // paths handed out hold for the whole run.
    static QTemporaryDir folder;
    const QString file = folder.filePath(name + QStringLiteral(".png"));
    // The name is the cache key: a second drawing under a name already used would not be painted,
    // and its caller would get the first picture.
    if (!QFile::exists(file)) {
        // `draw` works in this 32 × 32 space, with y growing downwards.
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        // The painter has to let go of the image before it is saved.
        p.end();
        image.save(file);
    }
    // Inside a style sheet's url() a backslash is an escape character, so the path must use
    // forward slashes.
    return QDir::fromNativeSeparators(file);
}

QString checkMarkImage()
{
    return drawnImage(QStringLiteral("check"), [](QPainter& p) {
        // Drawn in the colour meant to lie on the primary one, because the sheet fills a checked
        // box with the primary colour.
        p.setPen(QPen(QColor(theme::onPrimary), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 16.5), QPointF(13, 22.5), QPointF(25, 9.5)}));
    });
}

}  // namespace

QString arrowImage(bool up)
{
    // Each direction has its own file name, so the two arrows don't replace each other in the
    // folder.
    return drawnImage(up ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"), [up](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(muted));
        // For the upward arrow the tip is at y = 11 and the base at y = 21; the downward one swaps
        // them.
        const qreal top = up ? 11 : 21;
        const qreal bottom = up ? 21 : 11;
        p.drawPolygon(QPolygonF({QPointF(8, bottom), QPointF(24, bottom), QPointF(16, top)}));
    });
}

namespace {

QString styleSheet()
{
    // The placeholders follow the order of the arguments at the end: %1 surface, %2 text on it, %3
    // primary, %4 field background, %5 outline, %6 muted text, %7 screen background, %8 check mark
    // file and %9 arrow file. Adding or moving one means renumbering the rules. Passing all of
    // them to a single arg() call matters too: the values go in together, so a percent sign in a
    // temporary path is not taken for another placeholder.
    return QStringLiteral(R"(
QDialog { background: %1; color: %2; }
QWidget#dialogContent, QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel { color: %2; background: transparent; }
QFrame#title { color: %2; background: transparent; border: none; }
QLabel[role="caption"] { color: %6; font-size: 12px; }
QLabel[role="explanation"] { color: %6; font-size: 12px; }
QLineEdit {
    background: %4; color: %2; border: 1px solid %5; border-radius: 6px;
    padding: 7px 9px; selection-background-color: %3; selection-color: #000000;
}
QLineEdit:focus { border: 1px solid %3; }
QLineEdit:read-only { color: %6; }
QCheckBox, QRadioButton { color: %2; spacing: 8px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QCheckBox::indicator { border: 2px solid %6; border-radius: 3px; background: transparent; }
QCheckBox::indicator:checked { border: 2px solid %3; background: %3; image: url(%8); }
QRadioButton::indicator { border: 2px solid %6; border-radius: 9px; background: transparent; }
QRadioButton::indicator:checked {
    border: 2px solid %3;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %3, stop:0.5 %3, stop:0.56 transparent);
}
QPushButton[role="text"] {
    color: %3; background: transparent; border: none; padding: 8px 16px; font-weight: 600;
}
QPushButton[role="text"]:hover { background: rgba(0, 229, 255, 0.08); border-radius: 6px; }
QPushButton[role="filled"] {
    color: #000000; background: %3; border: none; border-radius: 6px; padding: 8px 18px; font-weight: 700;
}
QPushButton[role="filled"]:hover { background: #5CEFFF; }
QToolButton { background: transparent; border: none; border-radius: 6px; padding: 4px; }
QToolButton:hover { background: rgba(255, 255, 255, 0.08); }
QTabWidget::pane { border: 1px solid %5; border-radius: 6px; top: -1px; background: %7; }
QTabBar::tab {
    background: transparent; color: %6; padding: 8px 14px; border: none;
    border-bottom: 2px solid transparent; font-weight: 600;
}
QTabBar::tab:selected { color: %3; border-bottom: 2px solid %3; }
QComboBox {
    background: %4; color: %2; border: 1px solid %5; border-radius: 6px; padding: 6px 9px;
}
QComboBox::drop-down { border: none; width: 26px; }
QComboBox::down-arrow { image: url(%9); width: 14px; height: 14px; }
QComboBox QAbstractItemView {
    background: %7; color: %2; selection-background-color: %3; selection-color: #000000;
    border: 1px solid %5;
}
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: %5; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QFrame[role="separator"] { background: %5; border: none; max-height: 1px; min-height: 1px; }
QToolTip { background: %7; color: %2; border: 1px solid %5; }
)")
        .arg(hex(theme::surface), hex(theme::onSurface), hex(theme::primary), hex(fieldBackground), hex(outline),
             hex(muted), hex(theme::screenBackground), checkMarkImage(), arrowImage(false));
}

}  // namespace

void applyTo(QWidget* dialog)
{
    // What the style sheet leaves to the style (pop-up lists, selections).
    QPalette colours = dialog->palette();
    colours.setColor(QPalette::Window, QColor(theme::surface));
    colours.setColor(QPalette::WindowText, QColor(theme::onSurface));
    colours.setColor(QPalette::Base, QColor(fieldBackground));
    colours.setColor(QPalette::AlternateBase, QColor(theme::surface));
    colours.setColor(QPalette::Text, QColor(theme::onSurface));
    colours.setColor(QPalette::Button, QColor(theme::surface));
    colours.setColor(QPalette::ButtonText, QColor(theme::onSurface));
    colours.setColor(QPalette::Highlight, QColor(theme::primary));
    colours.setColor(QPalette::HighlightedText, QColor(theme::onPrimary));
    dialog->setPalette(colours);
    // The children inherit this font unless they set their own or a rule in the sheet names a
    // size.
    dialog->setFont(bodyFont(14));
    dialog->setStyleSheet(styleSheet());
}

// The families with the shell's fallbacks: the application font names a list
// of families, which a font naming one family alone would not replace.
QFont titleFont(int pixelSize, bool bold)
{
    QFont font = fonts::font(theme::titleFamily);
    // Sizes are in pixels, the same unit as the px values in the style sheet, so text set either
    // way stays in proportion.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont bodyFont(int pixelSize, bool bold)
{
    QFont font = fonts::font(theme::bodyFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Selects the QPushButton[role="text"] rules. Qt evaluates such selectors when it polishes the
    // widget, so a role changed after that needs the style applied again to show.
    button->setProperty("role", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a
    // text field would then click one of them.
    button->setAutoDefault(false);
    return button;
}

QPushButton* filledButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    // Off here as well, so even the main button of a dialog is not pressed by an Enter typed in a
    // field.
    button->setAutoDefault(false);
    return button;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("separator"));
    // The line is the widget's background, coloured by the "separator" rule; a frame shape would
    // draw its own border over that single pixel.
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The size and colour come from the sheet's "caption" rule, which takes precedence over a font
    // set on the label.
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

}  // namespace corvane::dialogStyle
