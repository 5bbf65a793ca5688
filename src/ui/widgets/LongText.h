#pragma once

#include <QString>
#include <QStringList>

namespace corvane::longText {

// Helpers for texts that can be longer than the room they are shown in:
// console lines, paths, system reasons and job names.

// `text` broken into lines of at most `columns` characters, each break put
// after a blank or a path separator when one lies in the last third of the
// line, so that a path of hundreds of characters still fits on the screen as
// a tooltip (a tooltip never wraps a word by itself).
QString wrapped(const QString& text, int columns = 110);
// A tooltip holding `text`, wrapped as above, as escaped rich text: a path
// holding "<" must not be read as markup. The first `maxToolTipCharacters`
// characters are shown (about forty lines, what a screen can hold); past them
// the tooltip ends with "…", and the whole text is reached by copying it.
inline constexpr qsizetype maxToolTipCharacters = 4000;
QString toolTip(const QString& text);

// At most `maxCharacters` characters, cut with "…": for window titles, which
// the window system shows on one line.
QString elidedTitle(const QString& text, int maxCharacters = 80);

// Puts `text` on the system clipboard.
void copyToClipboard(const QString& text);

}  // namespace corvane::longText
