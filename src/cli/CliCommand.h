#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::cli {

// One parsed command line. Parsing touches nothing: a command line that does
// not parse is refused before the store is opened.
struct CliCommand {
    enum class Kind { help, list, show, add, set, analyze, run, remove };

    Kind kind = Kind::help;
    qint64 jobId = 0;                 // show, set, analyze, run, remove
    QString name, sourcePath, targetPath;  // add; the folders made absolute
    bool twoWay = false;              // add --two-way
    std::optional<QString> usbLabel;  // add --usb LABEL
    QStringList assignments;          // set: FIELD=VALUE, validated by JobFieldAssignments

    // The command, or the usage error in `error`.
    static std::optional<CliCommand> parse(const QStringList& arguments, QString* error);
};

QString usageText();

// A folder given on the command line, made absolute against the working
// folder as other command-line tools do: a job keeps its folders whatever
// folder a later run is started from.
QString absoluteFolder(const QString& path);

}  // namespace corvane::cli
