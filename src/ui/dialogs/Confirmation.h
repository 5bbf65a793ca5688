#pragma once

#include <QString>

namespace corvane {

// A question asked before something that cannot be taken back. Plain data,
// so the screen builds it where it knows the job and tests read it as asked.
struct Confirmation {
    QString title;
    // Plain text; a line break starts a new line.
    QString text;
    // The button that goes ahead ("Intercambiar", "Eliminar trabajo", ...);
    // the other one is always "Cancelar".
    QString confirmLabel;

    bool operator==(const Confirmation&) const = default;
};

}  // namespace corvane
