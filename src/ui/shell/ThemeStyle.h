#pragma once

class QApplication;

namespace corvane::theme {

// Puts the dark theme on the whole program: palette, the body face for every
// text, and the look of the screen's named parts.
void applyDarkTheme(QApplication& app);

}  // namespace corvane::theme
