/*
 * Draws one job as a clickable tab and reports clicks by job id. showJob takes each new state and
 * redoes the icon, status and styling only when something they depend on has changed, while the
 * close button is updated on every call. A click emits selectRequested or removeRequested and
 * changes nothing here: the tab looks selected only once showJob says so.
 */
#include "ui/dashboard/JobTab.h"

#include "ui/dashboard/FrameTexts.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int maxNameWidth = 260;
}

JobTab::JobTab(qint64 jobId, QWidget* parent)
    : QFrame(parent),
      m_jobId(jobId),
      m_icon(new QLabel),
      m_name(new ElidedLabel),
      m_dot(new StatusDot(8)),
      m_statusLabel(new QLabel),
      m_close(new QPushButton(QStringLiteral("×")))
{
    setObjectName(QStringLiteral("jobTab"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    m_name->setObjectName(QStringLiteral("jobTabName"));
    // A long name is cut, whole in the tooltip: every tab stays in reach.
    m_name->setHintsTextWidth(true);
    m_name->setMaximumWidth(maxNameWidth);
    m_name->setTooltipFollowsText(true);
    m_statusLabel->setObjectName(QStringLiteral("jobTabStatus"));
    m_close->setObjectName(QStringLiteral("tabClose"));
    m_close->setToolTip(QStringLiteral("Eliminar trabajo"));
    m_close->setFixedSize(20, 20);
    m_close->setCursor(Qt::PointingHandCursor);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(m_dot);
    statusRow->addWidget(m_statusLabel);
    statusRow->addStretch();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addLayout(statusRow);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 10);
    row->setSpacing(10);
    row->addWidget(m_icon);
    row->addLayout(texts);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    connect(m_close, &QPushButton::clicked, this, [this] { Q_EMIT removeRequested(m_jobId); });
}

void JobTab::showJob(const SyncJob& job, bool selected, bool running, bool watchStopped)
{
    if (m_name->text() != job.name())
        m_name->setText(job.name());
    // The last values shown are kept so that an unchanged state costs no new pixmap or restyling.
    // m_status starts empty, which differs from every status, so the first call gets through.
    if (selected != m_selected || m_status != job.status() || watchStopped != m_watchStopped
        || m_icon->pixmap().isNull()) {
        m_selected = selected;
        m_status = job.status();
        m_watchStopped = watchStopped;
        const QRgb iconColour = selected ? theme::primary : theme::neutral;
        m_icon->setPixmap(icons::pixmap(job.status() == JobStatus::syncing ? QStringLiteral("sync")
                                                                            : QStringLiteral("folder-copy"),
                                        QColor::fromRgba(iconColour), 20));
        m_statusLabel->setText(dashboard::jobTabLabel(job.status(), watchStopped));
        m_dot->setColour(dashboard::jobTabColour(job.status(), watchStopped));
        setProperty("selected", selected);
        m_name->setProperty("selected", selected);
        // A style sheet rule that matches on the property is not evaluated again when the property
        // changes; unpolish and polish make the style look at it anew. The casts give the list one
        // element type.
        for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_name)}) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
        update();
    }
    // Outside the check above, since a run can start or end without any of the compared values
    // changing.
    m_close->setVisible(selected);
    m_close->setEnabled(!running);
}

QString JobTab::name() const
{
    return m_name->text();
}

QString JobTab::statusLabel() const
{
    return m_statusLabel->text();
}

QColor JobTab::statusColour() const
{
    return m_dot->colour();
}

void JobTab::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget pressed keeps receiving the mouse until release, so the position is tested:
    // dragging off the tab before letting go selects nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT selectRequested(m_jobId);
    QFrame::mouseReleaseEvent(event);
}

void JobTab::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_selected)
        return;
    QPainter painter(this);
    // The base class has painted first, so the bar lies on top: at height 50 it fills rows 47 to
    // 49.
    painter.fillRect(QRect(0, height() - 3, width(), 3), QColor::fromRgba(theme::primary));
}

}  // namespace corvane
