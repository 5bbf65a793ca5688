/*
 * Shows the number of incidents as a button with a count badge laid over its corner. The badge is
 * a child of the widget but not part of its layout, so placeBadge positions it by hand after a
 * resize and after the count changes. showIncidentCount sets icon, outline and badge together from
 * m_count, and colour derives its answer from that same field. Clicks on the inner button are
 * passed on as the widget's own signal.
 */
#include "ui/dashboard/AlertsButton.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

namespace {
constexpr int badgeOverlap = 9;
}

AlertsButton::AlertsButton(QWidget* parent)
    : QWidget(parent), m_button(new QPushButton(QStringLiteral("Registro de Alertas"))), m_badge(new QLabel(this))
{
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setIconSize(QSize(18, 18));
    m_badge->setObjectName(QStringLiteral("alertBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->hide();
    // Room above and to the right for the badge that overlaps the corner.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, badgeOverlap, badgeOverlap, 0);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &AlertsButton::clicked);
    // m_count starts at -1, so this 0 gets past the equality check and paints the green look.
    showIncidentCount(0);
}

void AlertsButton::showIncidentCount(int count)
{
    if (count == m_count)
        return;
    // Icon and outline change only on crossing between none and some: going from 3 to 5 just
    // rewrites and places the badge.
    const bool hadIncidents = m_count > 0;
    m_count = count;
    if (count > 0) {
        if (!hadIncidents) {
            m_button->setIcon(icons::icon(QStringLiteral("warning"), QColor::fromRgba(theme::error), 18));
            buttons::setOutlined(m_button, theme::error);
        }
        m_badge->setText(QString::number(count));
        placeBadge();
        m_badge->show();
        m_badge->raise();
    } else {
        m_button->setIcon(icons::icon(QStringLiteral("check-circle"), QColor::fromRgba(theme::success), 18));
        buttons::setOutlined(m_button, theme::success);
        m_badge->hide();
        m_badge->clear();
    }
}

QString AlertsButton::badgeText() const
{
    // isVisibleTo ignores whether the window itself is shown, so the answer also holds before the
    // first show.
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

QColor AlertsButton::colour() const
{
    return QColor::fromRgba(m_count > 0 ? theme::error : theme::success);
}

void AlertsButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void AlertsButton::placeBadge()
{
    const int height = 20;
    // One digit keeps at least a 20 by 20 square; a text 24 pixels wide gives 34.
    const int width = qMax(height, m_badge->fontMetrics().horizontalAdvance(m_badge->text()) + 10);
    m_badge->setGeometry(this->width() - width, 0, width, height);
}

}  // namespace corvane
