#include "ui/dashboard/FolderPanels.h"

#include "ui/dashboard/FolderCard.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace corvane {

FolderPanels::FolderPanels(QWidget* parent)
    : QWidget(parent),
      m_a(new FolderCard(dashboard::FolderCardSide::a)),
      m_b(new FolderCard(dashboard::FolderCardSide::b)),
      m_direction(new QPushButton)
{
    m_direction->setObjectName(QStringLiteral("directionButton"));
    m_direction->setToolTip(QStringLiteral("Cambiar modo de Sincronización"));
    m_direction->setIconSize(QSize(26, 26));
    m_direction->setFixedSize(52, 52);
    m_direction->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(m_a, 1);
    row->addWidget(m_direction, 0, Qt::AlignVCenter);
    row->addWidget(m_b, 1);

    connect(m_direction, &QPushButton::clicked, this, &FolderPanels::directionPressed);
    connect(m_a, &FolderCard::browseRequested, this, &FolderPanels::browseRequested);
    connect(m_b, &FolderCard::browseRequested, this, &FolderPanels::browseRequested);
}

void FolderPanels::showJob(const SyncJob& job, bool running)
{
    m_a->showJob(job, running);
    m_b->showJob(job, running);
    const QString iconName = dashboard::directionIconName(job);
    if (iconName != m_iconName) {
        m_iconName = iconName;
        m_direction->setIcon(icons::icon(iconName, QColor::fromRgba(theme::primary), 26));
    }
    m_direction->setEnabled(!running);
}

}  // namespace corvane
