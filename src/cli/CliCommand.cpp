/*
 * Turns the words of a command line into one CliCommand, or into a usage error with no command.
 * parse picks the command by its first word and checks the shape of what follows: counts, options,
 * and that a job id is a positive number. It looks nothing up, so whether the job exists and
 * whether the values given to set fit their fields is decided later by CliRunner and
 * JobFieldAssignments. absoluteFolder is shared with JobFieldAssignments, so add and set resolve a
 * relative folder in the same way.
 */
#include "cli/CliCommand.h"

#include <QDir>

namespace corvane::cli {

namespace {

// The id has to be a whole decimal number above zero. Text such as "abc", an empty word, 0, -3 or
// a number too large for 64 bits gives nullopt.
std::optional<qint64> parseJobId(const QString& text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // ok has to be tested as well as the sign: it tells a failed conversion apart from a number
    // that was read.
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

}  // namespace

// Printed by CliRunner for the help command. The text repeats by hand the field names and accepted
// values of editFor and the numbers of ExitStatus, so a change to either has to be made here too.
QString usageText()
{
    return QStringLiteral(
        "Usage: corvane-cli COMMAND [ARGUMENTS]\n"
        "\n"
        "Commands:\n"
        "  list                                  one line per job: id, name, status, source, target (tab-separated)\n"
        "  show ID                               every field of the job, one field=value a line, in record order\n"
        "  add NAME SOURCE TARGET [--two-way] [--usb LABEL]\n"
        "                                        create a job as the new-job dialog does; prints its id\n"
        "  set ID FIELD=VALUE...                 edit job settings (see below)\n"
        "  analyze ID                            analyse the job and print its plan: action, tab, task id\n"
        "  run ID                                analyse the job and synchronise it when something changed,\n"
        "                                        then print a summary of the run\n"
        "  remove ID                             delete the job and its snapshot\n"
        "  --help                                this text\n"
        "\n"
        "Fields for set: name, sourcePath, targetPath, isScheduleActive, scheduleType, scheduleStartTime,\n"
        "  scheduleDaysOfWeek, autoSyncOnNetwork, autoSyncIntervalMinutes, autoSyncOnFileChanges,\n"
        "  autoSyncOnIdle, autoSyncOnAppStart, ignoreOneHourDiff, copySecurityAttributes, copyLockedFiles,\n"
        "  propagateDeletions, propagateModifications, isRealTimeActive, direction, conflictRule, cronExpression.\n"
        "  Booleans are true or false; direction is oneWay or biDirectional; conflictRule is\n"
        "  compareTimestamp (the newer version wins), overwriteAlways (A's version wins) or skipIfExists\n"
        "  (conflicts are left alone); a version a rule overwrites is kept beside the file as\n"
        "  \"{name} (conflicto {date time}){.ext}\". scheduleType is daily, weekly, monthly, once, startup, login,\n"
        "  idle or null; scheduleStartTime is HH:MM or null; scheduleDaysOfWeek is day numbers 1 (Monday)\n"
        "  to 7 (Sunday) joined by commas, empty, or null; autoSyncIntervalMinutes is a number of minutes\n"
        "  of at least 1, or null (10).\n"
        "  The schedule fields write the job's cronExpression (daily HH:MM gives \"MM HH * * *\").\n"
        "  cronExpression is a cron expression checked as the scheduler reads it, or null; it clears\n"
        "  scheduleType and cannot be set together with the schedule fields.\n"
        "  SOURCE, TARGET, sourcePath and targetPath are made absolute against the current folder;\n"
        "  a new source or target folder (other than exchanging the two) empties the job's snapshot.\n"
        "\n"
        "Output: in the tab-separated output of list and analyze and in the values of show, a backslash\n"
        "  is written \\\\, a tab \\t, a line feed \\n, a carriage return \\r and any other control character\n"
        "  \\xHH (the Unicode line and paragraph separators \\u2028, \\u2029). The console lines write control\n"
        "  characters the same way and a backslash as it is.\n"
        "\n"
        "Exit status: 0 done, 1 the analysis or the run failed, was interrupted or the job is being run\n"
        "  by another process, 2 bad usage, unknown job or folders a job cannot have (the same folder\n"
        "  twice, one inside the other, a file, the root as TARGET), 3 the run ended but some files\n"
        "  failed or were skipped (listed in the summary).\n");
}

QString absoluteFolder(const QString& path)
{
    // An empty path goes back empty, because resolving it would give the current folder and the
    // callers' checks for a missing folder would no longer catch it. An absolute path is returned
    // exactly as typed, without cleaning.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // cleanPath removes "." and ".." after the join: from /home/u, "docs/../photos" becomes
    // /home/u/photos. The separators are then those of the platform.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// The arguments must not include the program's own name, since the first one is read as the
// command. error must point to a string; it is written only when nullopt is returned.
std::optional<CliCommand> CliCommand::parse(const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& message) -> std::optional<CliCommand> {
        *error = message;
        return std::nullopt;
    };
    // Tested before first() below, which needs a list that is not empty.
    if (arguments.isEmpty())
        return fail(QStringLiteral("missing command"));

    const QString verb = arguments.first();
    const QStringList rest = arguments.mid(1);
    CliCommand command;

    // Words after a help command are ignored, whereas list refuses them.
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        command.kind = Kind::help;
        return command;
    }
    if (verb == QLatin1String("list")) {
        if (!rest.isEmpty())
            return fail(QStringLiteral("list takes no arguments"));
        command.kind = Kind::list;
        return command;
    }
    if (verb == QLatin1String("add")) {
        command.kind = Kind::add;
        QStringList positional;
        // An index loop, because --usb also consumes the word after it. Options may stand before,
        // between or after the three positional words.
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QString& argument = rest[i];
            if (argument == QLatin1String("--two-way")) {
                command.twoWay = true;
            } else if (argument == QLatin1String("--usb")) {
                if (i + 1 >= rest.size())
                    return fail(QStringLiteral("--usb needs a volume label"));
                // Stepping i here keeps the label out of the positional words. It is taken as it
                // stands, even when it begins with "--"; when --usb is repeated, the last label
                // wins.
                command.usbLabel = rest[++i];
            } else if (argument.startsWith(QLatin1String("--"))) {
                // Refused rather than taken as a name or folder, so a mistyped option does not
                // become part of the job. A word with a single dash still counts as positional.
                return fail(QStringLiteral("unknown option %1").arg(argument));
            } else {
                positional.append(argument);
            }
        }
        // Counted once all options are taken out, so "add Docs --two-way a b" has its three words
        // and "add Docs a" is refused.
        if (positional.size() != 3)
            return fail(QStringLiteral("add needs NAME SOURCE TARGET"));
        command.name = positional[0];
        command.sourcePath = absoluteFolder(positional[1]);
        command.targetPath = absoluteFolder(positional[2]);
        // The new-job dialog refuses to create a job with an empty text.
        if (command.name.isEmpty() || command.sourcePath.isEmpty() || command.targetPath.isEmpty())
            return fail(QStringLiteral("NAME, SOURCE and TARGET must not be empty"));
        return command;
    }

    // These commands share one shape, the word and then a job id. The word is also put into the
    // error messages, so a new command of this shape needs just a row here and its Kind.
    const QList<QPair<QString, Kind>> jobCommands = {
        {QStringLiteral("show"), Kind::show},
        {QStringLiteral("set"), Kind::set},
        {QStringLiteral("analyze"), Kind::analyze},
        {QStringLiteral("run"), Kind::run},
        {QStringLiteral("remove"), Kind::remove},
    };
    for (const auto& [word, kind] : jobCommands) {
        if (verb != word)
            continue;
        if (rest.isEmpty())
            return fail(QStringLiteral("%1 needs a job id").arg(word));
        // Only the form of the id is checked; CliRunner reports an id that no job has.
        const std::optional<qint64> id = parseJobId(rest.first());
        if (!id)
            return fail(QStringLiteral("'%1' is not a job id").arg(rest.first()));
        command.kind = kind;
        command.jobId = *id;
        if (kind == Kind::set) {
            // Kept unparsed and in the order given, which matters because JobFieldAssignments
            // applies them in that order.
            command.assignments = rest.mid(1);
            if (command.assignments.isEmpty())
                return fail(QStringLiteral("set needs at least one FIELD=VALUE"));
        } else if (rest.size() > 1) {
            return fail(QStringLiteral("%1 takes only a job id").arg(word));
        }
        return command;
    }
    return fail(QStringLiteral("unknown command '%1'").arg(verb));
}

}  // namespace corvane::cli
