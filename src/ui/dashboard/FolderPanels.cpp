#include "ui/dashboard/FolderPanels.h"

#include "ui/dashboard/FolderCard.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

namespace corvane {

namespace {

constexpr dashboard::DirectionChoice allChoices[] = {dashboard::DirectionChoice::aToB,
                                                    dashboard::DirectionChoice::bToA,
                                                    dashboard::DirectionChoice::twoWay};

}  // namespace

FolderPanels::FolderPanels(QWidget* parent)
    : QWidget(parent),
      m_a(new FolderCard(dashboard::FolderCardSide::a)),
      m_b(new FolderCard(dashboard::FolderCardSide::b)),
      m_direction(new QPushButton),
      m_directionMenu(new QMenu(this))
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

    m_directionMenu->setObjectName(QStringLiteral("directionMenu"));
    auto* exclusive = new QActionGroup(m_directionMenu);
    for (const dashboard::DirectionChoice choice : allChoices) {
        QAction* action = m_directionMenu->addAction(dashboard::directionChoiceLabel(choice));
        action->setCheckable(true);
        exclusive->addAction(action);
        // `triggered`, not `toggled`: a check set by showJob is no choice.
        // The check goes back to the stored direction at once: a choice
        // still to be confirmed (or cancelled) must not look taken; the
        // stored job moves it when it changes.
        connect(action, &QAction::triggered, this, [this, choice] {
            directionAction(m_shownChoice)->setChecked(true);
            Q_EMIT directionChosen(choice);
        });
    }
    // Opened under the control without waiting in a loop of its own, so the
    // state keeps flowing while it is open.
    connect(m_direction, &QPushButton::clicked, this, [this] {
        m_directionMenu->popup(m_direction->mapToGlobal(QPoint(0, m_direction->height() + 4)));
    });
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
    m_shownChoice = dashboard::directionChoiceOf(job);
    for (const dashboard::DirectionChoice choice : allChoices) {
        QAction* action = directionAction(choice);
        action->setChecked(choice == m_shownChoice);
        // The choice that makes the other folder the source says so before it is taken.
        action->setText(dashboard::exchangesFolders(job, choice)
                            ? dashboard::directionChoiceLabel(choice) + QStringLiteral(" (intercambiar carpetas)")
                            : dashboard::directionChoiceLabel(choice));
    }
    if (running)
        m_directionMenu->close();
}

QAction* FolderPanels::directionAction(dashboard::DirectionChoice choice) const
{
    // Added in the order of allChoices, which is the enum's.
    return m_directionMenu->actions().at(static_cast<int>(choice));
}

}  // namespace corvane
