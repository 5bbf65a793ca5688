#pragma once

#include <QString>

namespace corvane::assets {

// The image assets ship in the folder "assets" beside the executable (the
// build draws them there from assets/corvane.svg).
QString folder();
QString trayIconPath();  // assets/cvicon.ico
QString logoPath();      // assets/img/Logo_Cuadrado_Negro.png

}  // namespace corvane::assets
