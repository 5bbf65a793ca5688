#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// The process-wide diagnostic-mode switch: off at every start, never stored.
bool diagnosticMode();
void setDiagnosticMode(bool on);

// The diagnostic log "Corvane_Debug_Log.txt" on the user's desktop. Every
// writer appends one complete line per call and swallows every error. All
// writes go through one background writer, in the order they were issued, so
// the calling thread never waits on the disk and lines of the engine and of the
// application state keep their order. The file is created private and never
// written through a link (platform::OwnFile): a link there is simply not
// written to, like any other write error.
class DiagnosticLog {
public:
    // The file on the desktop, or in `fallbackFolder` when the user-profile
    // folder is not set.
    static QString path(const QString& fallbackFolder);

    // "[EMERGENCY] {timestamp} - {text}", fallback folder: the platform's root.
    static void emergencyLog(const QString& text);
    // The same for many lines at once, all with the time of this call: for
    // a trace written per file (a run's deletes), where finding the file and
    // formatting the time once per line would cost more than the work traced.
    static void emergencyLog(const QStringList& texts);

    // Appends `line` and a line feed to `file`.
    static void appendLine(const QString& file, const QString& line);
    // Deletes `file` if it exists (ordered with the appends).
    static void remove(const QString& file);
    // Waits until every write issued so far has been carried out (tests, exit).
    static void flush();

    // Local time, ISO 8601 with "T", three fractional digits (six when the
    // microseconds are not zero), no zone.
    static QString timestamp(const QDateTime& when = QDateTime::currentDateTime());
};

}  // namespace corvane
