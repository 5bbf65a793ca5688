#pragma once

#include "ui/widgets/CopyableRowsView.h"

namespace corvane {

// The console's lines, one row each in its colour (ConsoleLineDelegate). A
// line too long for the row is cut at the right and shows whole as a
// tooltip; lines are selected and copied as CopyableRowsView describes
// ("Copiar línea", "Copiar todo", Ctrl+C), newest first as shown.
class ConsoleLineView : public CopyableRowsView {
    Q_OBJECT
public:
    explicit ConsoleLineView(QWidget* parent = nullptr);
};

}  // namespace corvane
