#include "ui/dashboard/EmptyState.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

EmptyState::EmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto* icon = new QLabel;
    icon->setPixmap(icons::pixmap(QStringLiteral("sync-problem"), QColor::fromRgba(theme::neutral), 88));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("No hay trabajos registrados."));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("Crea un nuevo trabajo en el menú superior para comenzar."));
    hint->setObjectName(QStringLiteral("mutedText"));
    hint->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(icon);
    column->addSpacing(8);
    column->addWidget(title);
    column->addWidget(hint);
    column->addStretch(1);
}

}  // namespace corvane
