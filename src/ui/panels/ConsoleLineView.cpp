/*
 * Sets up the base list for console lines; setItemDelegate takes no ownership, so the delegate
 * gets the view as parent.
 */
#include "ui/panels/ConsoleLineView.h"

#include "ui/panels/ConsoleLineDelegate.h"

namespace corvane {

ConsoleLineView::ConsoleLineView(QWidget* parent)
    : CopyableRowsView(Qt::DisplayRole, QStringLiteral("Copiar línea"), parent)
{
    setObjectName(QStringLiteral("consoleLines"));
    setItemDelegate(new ConsoleLineDelegate(this));
    setTextElideMode(Qt::ElideRight);
}

}  // namespace corvane
