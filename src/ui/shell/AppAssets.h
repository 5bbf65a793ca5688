#pragma once

#include <QString>

namespace corvane::assets {

// The image assets ship in the folder "assets" beside the executable (the
// build draws them there from assets/corvane.svg) or, installed, in
// share/corvane/assets under the executable's prefix (/usr/bin/corvane finds
// /usr/share/corvane/assets).
QString folder();
// The folder for an executable in `executableFolder`: "assets" beside it when
// that exists, otherwise ../share/corvane/assets when that exists; the one
// beside it when neither does, so a missing asset names the build's place.
QString folderFor(const QString& executableFolder);
QString trayIconPath();  // assets/cvicon.ico
QString logoPath();      // assets/img/Logo_Cuadrado_Negro.png

}  // namespace corvane::assets
