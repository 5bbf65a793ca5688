#pragma once

#include <QString>

namespace corvane::productOwner {

// Details only the product's owner can supply. PROVISIONAL: these are
// placeholders until the owner hands over the real support address and tax
// identification number; the about dialog shows whatever stands here.
inline const QString supportEmail = QStringLiteral("soporte@ejemplo.invalid");
inline const QString taxNumber = QStringLiteral("J-00000000-0 (provisional)");

}  // namespace corvane::productOwner
