#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::cli {

// One parsed command line. Parsing touches nothing: a command line that does
// not parse is refused before the store is opened.
struct CliCommand {
    enum class Kind { help, list, add, set, analyze, run, remove };

    Kind kind = Kind::help;
    qint64 jobId = 0;                 // set, analyze, run, remove
    QString name, sourcePath, targetPath;  // add
    bool twoWay = false;              // add --two-way
    std::optional<QString> usbLabel;  // add --usb LABEL
    QStringList assignments;          // set: FIELD=VALUE, validated by JobFieldAssignments

    // The command, or the usage error in `error`.
    static std::optional<CliCommand> parse(const QStringList& arguments, QString* error);
};

QString usageText();

}  // namespace corvane::cli
