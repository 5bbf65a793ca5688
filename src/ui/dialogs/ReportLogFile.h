#pragma once

#include <QList>
#include <QString>

namespace corvane::reportLogFile {

// What reading the report log found. Runs off the UI thread.
struct Reading {
    enum class Kind { text, missing, error };
    Kind kind = Kind::missing;
    QString text;                 // the whole file (text), or the error's text form (error)
    QList<qsizetype> lineStarts;  // where each line of `text` starts (text only)
    qsizetype longestLine = 0;    // in characters (text only)
};

// Reads the whole file as UTF-8. A file that is not valid UTF-8 is an error,
// and so is a path that is not absolute (no documents folder).
Reading read(const QString& path);

enum class Clearing { cleared, missing, failed };
// Empties the file to length 0 when it exists; never creates it.
Clearing clear(const QString& path);

}  // namespace corvane::reportLogFile
