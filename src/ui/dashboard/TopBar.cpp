/*
 * Builds a bar with the logo and title on the left and three buttons on the right. It connects no
 * clicks itself; callers reach the buttons through the accessors.
 */
#include "ui/dashboard/TopBar.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace corvane {

namespace {

// Made without a parent; adding the button to the bar's layout gives it to the bar, which then
// deletes it.
QPushButton* button(const QString& text, const QString& iconName, QRgb iconColour)
{
    auto* b = new QPushButton(icons::icon(iconName, QColor::fromRgba(iconColour), 18), text);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    return b;
}

}  // namespace

TopBar::TopBar(const QString& logoPath, QWidget* parent)
    : QFrame(parent),
      m_newJob(button(QStringLiteral("Nuevo Trabajo"), QStringLiteral("plus"), theme::onSurface)),
      m_logs(button(QStringLiteral("Logs"), QStringLiteral("receipt"), theme::primary)),
      m_help(button(QStringLiteral("Ayuda"), QStringLiteral("help"), theme::primary))
{
    setObjectName(QStringLiteral("topBar"));
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    const QPixmap picture(logoPath);
    // A missing or unreadable file gives a null pixmap and the label stays blank. A picture of 72
    // by 36 is scaled to 36 by 18, keeping its shape.
    if (!picture.isNull())
        logo->setPixmap(picture.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Fixed even with no picture, so the title keeps its place.
    logo->setFixedSize(36, 36);
    auto* title = new QLabel(QStringLiteral("CORVANE"));
    title->setObjectName(QStringLiteral("appTitle"));

    buttons::setFilled(m_newJob, theme::secondary, theme::onSurface);
    buttons::setOutlined(m_logs, theme::primary);
    buttons::setOutlined(m_help, theme::primary);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    row->addWidget(logo);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_newJob);
    row->addWidget(m_logs);
    row->addWidget(m_help);
}

}  // namespace corvane
