#pragma once

#include <QString>

namespace corvane {

// A name or path inside a line: the report log, the console, the
// command line's tab-separated output. A job name or a file name may hold
// any character but "/" and NUL; written raw, a line feed in one would start
// a line of its own (a forged "Fin:" in the report) and an escape sequence
// would steer the terminal. So tab, line feed and carriage return become \t,
// \n and \r; every other control character (C0, DEL, C1) and the Unicode
// line and paragraph separators become \xHH or \uHHHH. The text stays one
// line.
//
// A backslash is doubled only in output that programs read back
// (corvane-cli's tab-separated lines), where every text must come back
// unambiguously; in lines for people it is kept, being the path separator
// on Windows.
//
// A text with nothing to escape comes back as it is, without a copy: most
// lines have none.
enum class Backslashes { kept, escaped };
QString escapedText(const QString& text, Backslashes backslashes = Backslashes::kept);

}  // namespace corvane
