#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane::reportLogFile {

// What reading the report log found. Runs off the UI thread.
struct Reading {
    enum class Kind { text, missing, error };
    Kind kind = Kind::missing;
    QByteArray utf8;              // the whole file, checked to be valid UTF-8 (text only)
    QList<qsizetype> lineStarts;  // where each line of `utf8` starts (text only)
    qsizetype longestLine = 0;    // in bytes (text only)
    QString error;                // the error's text form (error only)
};

// Reads the whole file and checks that it is UTF-8. A file that is not valid
// UTF-8 is an error, and so is a path that is not absolute (no documents
// folder). The text stays UTF-8: a long history is decoded a screenful at a
// time by whoever shows it, never as a whole.
Reading read(const QString& path);

enum class Clearing { cleared, missing, failed };
// Empties the file to length 0 when it exists; never creates it, and never
// empties it through a link put in its place (failed).
Clearing clear(const QString& path);

}  // namespace corvane::reportLogFile
