/*
 * Builds a card for one failed task: icon and file name, source path, then reason. The content is
 * set once in the constructor, and the name and reason are kept in members that are filled before
 * the labels read them.
 */
#include "ui/panels/IncidentCard.h"

#include "ui/panels/PanelTexts.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

IncidentCard::IncidentCard(const SyncTask& task, QWidget* parent)
    : QFrame(parent), m_fileName(panels::lastPathComponent(task.taskId)), m_reason(panels::incidentReason(task))
{
    setObjectName(QStringLiteral("incidentCard"));
    auto* icon = new QLabel;
    icon->setPixmap(icons::pixmap(QStringLiteral("warning"), QColor::fromRgba(theme::error), 16));
    auto* name = new ElidedLabel;
    name->setObjectName(QStringLiteral("incidentName"));
    name->setText(m_fileName);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(icon);
    // The stretch gives the name all the width the icon leaves.
    nameRow->addWidget(name, 1);

    auto* path = new ElidedLabel;
    path->setObjectName(QStringLiteral("incidentPath"));
    path->setText(task.sourceFullPath);
    path->setTooltipFollowsText(true);

    auto* reason = new QLabel(m_reason);
    reason->setObjectName(QStringLiteral("incidentReason"));
    // The reason wraps onto further lines, while the name and path are elided labels.
    reason->setWordWrap(true);

    // Installing the layout on the card makes it the parent of the labels added below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    column->addLayout(nameRow);
    column->addWidget(path);
    column->addWidget(reason);
}

}  // namespace corvane
