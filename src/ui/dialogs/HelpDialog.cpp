/*
 * Builds the about window: a heading, a scrolling column with the badge, the details and the
 * switches, and a close button below. Moving a switch sends its toggled signal to _setDiagnostic
 * or to SessionStartSetting::switchTo, and _showDiagnostic or _showSessionStart then redraws the
 * box from the state. Those two set the switch with its signals blocked, so showing a state is
 * never mistaken for the person changing it. Changes are passed on at once; closing the dialog
 * saves nothing.
 */
#include "ui/dialogs/HelpDialog.h"

#include "engine/DiagnosticLog.h"
#include "platform/SystemInfo.h"
#include "ui/dialogs/DialogIcons.h"
#include "ui/dialogs/DialogStyle.h"
#include "ui/dialogs/ProductOwnerDetails.h"
#include "ui/dialogs/ToggleSwitch.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/SessionStartSetting.h"
#include "ui/shell/Theme.h"

#include <QGuiApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int badgeSize = 96;

// The logo cut to a circle; when the asset is missing, a drawn badge with the
// product's initial, so the dialog never shows a hole.
QPixmap logoBadge()
{
    QPixmap badge = blankPixmap(badgeSize);
    const qreal ratio = badge.devicePixelRatio();
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The inset of 2 leaves room for the ring drawn last: its stroke reaches 1 pixel outside the
    // circle, so it spans 1 to 95 of the 96 pixels with a little to spare for smoothing.
    const QRectF circle(2, 2, badgeSize - 4, badgeSize - 4);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setPen(Qt::NoPen);
    // A black disc goes under everything, so it shows through a logo with transparent parts and is
    // the ground for the drawn letter.
    p.setBrush(Qt::black);
    p.drawPath(clip);
    const QPixmap logo(logoAssetPath());
    if (!logo.isNull()) {
        // The clip must be undone before the ring is drawn, or the outer half of its stroke would
        // be cut away.
        p.save();
        p.setClipPath(clip);
        // Scaled in device pixels to stay sharp, and expanded to cover the whole circle: at ratio
        // 1 a 400 × 200 logo becomes 184 × 92, and the clip trims 46 pixels from each side.
        const QPixmap scaled =
            logo.scaled(circle.size().toSize() * ratio, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Back to logical pixels, the unit the painter uses on this pixmap.
        const QSizeF shown = QSizeF(scaled.size()) / ratio;
        p.drawPixmap(QRectF(circle.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), scaled,
                     QRectF(scaled.rect()));
        p.restore();
    } else {
        QFont font = dialogStyle::titleFont(46, true);
        p.setFont(font);
        p.setPen(QColor(theme::primary));
        p.drawText(circle, Qt::AlignCenter, QStringLiteral("C"));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(theme::primary), 2));
    p.drawEllipse(circle);
    return badge;
}

QWidget* detailRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* name = new QLabel(label);
    name->setProperty("role", QStringLiteral("caption"));
    // The same width in every row lines the values up in one column.
    name->setFixedWidth(110);
    auto* text = new QLabel(value);
    text->setObjectName(QStringLiteral("detailValue"));
    text->setFont(dialogStyle::bodyFont(14, true));
    text->setWordWrap(true);
    // Values are shown literally, even if one contains characters that look like markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

QLabel* centred(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QString logoAssetPath()
{
    return assets::logoPath();
}

// m_diagnostic starts from diagnosticMode(), so the switch opens in the position already in force,
// and _setDiagnostic keeps the two in step. A null `sessionStart` leaves out the box for starting
// with the session.
HelpDialog::HelpDialog(QWidget* parent, SessionStartSetting* sessionStart)
    : QDialog(parent), m_diagnostic(diagnosticMode())
{
    setWindowTitle(QStringLiteral("Acerca de Corvane"));
    dialogStyle::applyTo(this);

    auto* helpIcon = new QLabel;
    helpIcon->setPixmap(dialogIconPixmap(DialogIcon::help, QColor(theme::primary), 24));
    auto* title = new QLabel(QStringLiteral("Acerca de Corvane"));
    title->setFont(dialogStyle::titleFont(20));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(helpIcon);
    titleRow->addWidget(title, 1);

    auto* content = new QWidget;
    // The style sheet finds this widget by its name and makes it transparent, so the dialog's
    // background shows behind the column.
    content->setObjectName(QStringLiteral("dialogContent"));
    auto* column = new QVBoxLayout(content);
    // The wider right margin keeps the text clear of the vertical scroll bar.
    column->setContentsMargins(0, 4, 10, 4);
    column->setSpacing(10);

    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(logoBadge());
    column->addWidget(logo, 0, Qt::AlignHCenter);

    column->addWidget(centred(QStringLiteral("Corvane Desktop Edition"), dialogStyle::titleFont(20)));
    QFont mono(theme::consoleFamily);
    mono.setPixelSize(12);
    QLabel* version = centred(QStringLiteral("Versión 1.1.3 (Windows Native Core - Pro Edition)"), mono);
    version->setProperty("role", QStringLiteral("caption"));
    column->addWidget(version);

    column->addSpacing(4);
    QLabel* supportCaption = centred(QStringLiteral("Soporte Técnico:"), dialogStyle::bodyFont(13));
    supportCaption->setProperty("role", QStringLiteral("caption"));
    column->addWidget(supportCaption);
    QLabel* support = centred(productOwner::supportEmail, dialogStyle::bodyFont(14, true));
    support->setObjectName(QStringLiteral("supportAddress"));
    // A sheet set on the label itself wins over the dialog's general QLabel colour.
    support->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::primary).name()));
    support->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    support->setCursor(Qt::IBeamCursor);
    column->addWidget(support);

    column->addWidget(dialogStyle::separator());
    column->addWidget(detailRow(QStringLiteral("Desarrollador:"), QStringLiteral("Velmont")));
    column->addWidget(detailRow(QStringLiteral("RIF:"), productOwner::taxNumber));
    column->addWidget(detailRow(QStringLiteral("Soporte:"), productOwner::supportEmail));
    column->addWidget(detailRow(QStringLiteral("Entorno:"), SystemInfo::current().osVersionText));

    column->addWidget(dialogStyle::separator());
    auto* description = new QLabel(QStringLiteral(
        "Corvane es un motor de sincronización y replicación transaccional premium diseñado para entornos "
        "corporativos de alta demanda y resiliencia de datos."));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignJustify);
    description->setProperty("role", QStringLiteral("explanation"));
    column->addWidget(description);

    column->addWidget(dialogStyle::separator());
    m_box = new QFrame;
    m_box->setObjectName(QStringLiteral("diagnosticBox"));
    auto* boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(14, 10, 14, 10);
    boxRow->setSpacing(12);
    m_icon = new QLabel;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* diagnosticTitle = new QLabel(QStringLiteral("Modo Diagnóstico"));
    diagnosticTitle->setFont(dialogStyle::bodyFont(14, true));
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("diagnosticSubtitle"));
    m_subtitle->setProperty("role", QStringLiteral("explanation"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(diagnosticTitle);
    texts->addWidget(m_subtitle);
    m_switch = new ToggleSwitch;
    m_switch->setObjectName(QStringLiteral("diagnosticSwitch"));
    // The switch carries no text of its own, so a screen reader needs this name to announce it.
    m_switch->setAccessibleName(QStringLiteral("Modo Diagnóstico"));
    m_switch->setOnColor(QColor(dialogStyle::amber));
    boxRow->addWidget(m_icon, 0, Qt::AlignVCenter);
    boxRow->addLayout(texts, 1);
    boxRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    column->addWidget(m_box);
    if (sessionStart)
        column->addWidget(_sessionStartBox(*sessionStart));
    // Takes up spare height, so the boxes stay together at the top instead of spreading out.
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // The column follows the width of the viewport, which makes the long labels wrap; that is why
    // the horizontal bar can be turned off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* closeButton = dialogStyle::filledButton(QStringLiteral("Cerrar"));
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(14);
    layout->addLayout(titleRow);
    // Only the scroll area stretches, so the heading and the close button stay in view however
    // small the window gets.
    layout->addWidget(scroll, 1);
    layout->addLayout(actions);
    // The extra 70 pixels make room for the second box. This is just the opening size: the person
    // can resize the window, and the column scrolls when it doesn't fit.
    resize(500, sessionStart ? 730 : 660);

    connect(m_switch, &ToggleSwitch::toggled, this, &HelpDialog::_setDiagnostic);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Must come after the widgets exist: it fills in the border, icon, subtitle and switch
    // position, which have been left unset until now.
    _showDiagnostic();
}

// Builds the second box and links it both ways with `setting`. The widgets are kept in members
// because _showSessionStart updates them, so that method may run only once they have been created
// here.
QFrame* HelpDialog::_sessionStartBox(SessionStartSetting& setting)
{
    m_sessionBox = new QFrame;
    m_sessionBox->setObjectName(QStringLiteral("sessionStartBox"));
    auto* row = new QHBoxLayout(m_sessionBox);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    m_sessionIcon = new QLabel;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Iniciar con la sesión"));
    title->setFont(dialogStyle::bodyFont(14, true));
    m_sessionSubtitle = new QLabel;
    m_sessionSubtitle->setObjectName(QStringLiteral("sessionStartSubtitle"));
    m_sessionSubtitle->setProperty("role", QStringLiteral("explanation"));
    m_sessionSubtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(m_sessionSubtitle);
    m_sessionSwitch = new ToggleSwitch;
    m_sessionSwitch->setObjectName(QStringLiteral("sessionStartSwitch"));
    m_sessionSwitch->setAccessibleName(QStringLiteral("Iniciar con la sesión"));
    row->addWidget(m_sessionIcon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_sessionSwitch, 0, Qt::AlignVCenter);

    // The switch only asks for the change. What it shows is set from isOn() each time the setting
    // emits changed, so it can move back if the change did not take hold.
    connect(m_sessionSwitch, &ToggleSwitch::toggled, &setting, &SessionStartSetting::switchTo);
    // With the dialog as context the connection ends when the dialog is destroyed. Capturing
    // `setting` by reference is enough, because the lambda runs only when that same object emits.
    connect(&setting, &SessionStartSetting::changed, this, [this, &setting] { _showSessionStart(setting); });
    // Shows the state known so far first. The refresh comes after the connections, so a change it
    // reports is drawn through the same path.
    _showSessionStart(setting);
    // The person may have removed the entry by hand since the last look.
    setting.refresh();
    return m_sessionBox;
}

void HelpDialog::_showSessionStart(const SessionStartSetting& setting)
{
    const QColor accent(setting.isOn() ? theme::primary : dialogStyle::grey);
    m_sessionBox->setStyleSheet(QStringLiteral("QFrame#sessionStartBox { border: 1px solid %1; border-radius: 8px; }")
                                    .arg(accent.name()));
    m_sessionIcon->setPixmap(dialogIconPixmap(DialogIcon::clock, accent, 26));
    // An error replaces the on or off text, while the colour and the switch still follow isOn(): a
    // failed attempt to turn it on shows the reason beside a switch that is off.
    if (!setting.error().isEmpty())
        m_sessionSubtitle->setText(QStringLiteral("No se pudo cambiar: %1").arg(setting.error()));
    else
        m_sessionSubtitle->setText(setting.isOn()
                                       ? QStringLiteral("Se abrirá en la bandeja del sistema al iniciar la sesión")
                                       : QStringLiteral("Desactivado (no se abre al iniciar la sesión)"));
    // Without this, setChecked would emit toggled and call switchTo again just because the state
    // was displayed. The block lasts until the method returns.
    const QSignalBlocker blocker(m_sessionSwitch);
    m_sessionSwitch->setChecked(setting.isOn());
}

// The border and the icon both take their colour from here, so they cannot disagree.
QColor HelpDialog::diagnosticAccent() const
{
    return QColor(m_diagnostic ? dialogStyle::amber : dialogStyle::grey);
}

void HelpDialog::_setDiagnostic(bool on)
{
    // Stored first because _showDiagnostic reads m_diagnostic, not the argument. The program-wide
    // mode is switched last, after the box already shows the new state.
    m_diagnostic = on;
    _showDiagnostic();
    setDiagnosticMode(on);
}

void HelpDialog::_showDiagnostic()
{
    const QColor accent = diagnosticAccent();
    // The rule names the box by its id because QLabel is a QFrame too: a plain QFrame selector
    // would also draw a border around the icon and the texts inside.
    m_box->setStyleSheet(QStringLiteral("QFrame#diagnosticBox { border: 1px solid %1; border-radius: 8px; }")
                             .arg(accent.name()));
    m_icon->setPixmap(dialogIconPixmap(DialogIcon::bug, accent, 26));
    m_subtitle->setText(m_diagnostic ? QStringLiteral("Generará Corvane_Debug_Log.txt en el Escritorio")
                                     : QStringLiteral("Desactivado (sin escritura de logs en disco)"));
    // The constructor connects toggled before its first call to this method, so if the mode was
    // already on, an unblocked setChecked would run _setDiagnostic merely from opening the dialog.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(m_diagnostic);
}

}  // namespace corvane
