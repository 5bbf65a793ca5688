/*
 * Starts the command-line program as a separate process and checks what it leaves behind: exit
 * code, both output streams, the job store, the logs and the folders. A test usually creates jobs
 * through the program, runs one more command, then reads the store from its own process, so both
 * sides must use the same data folder. That works because init() sets up new user folders per test
 * and the child is given the environment as it is at its start. The expected codes form a
 * contract: 0 for success, 1 for a failed or interrupted operation, 2 for refused input, 3 for a
 * run that left files unwritten. The progress line is also tested directly, by calling
 * cli::progressLine with made-up states.
 */
#include "cli/CliRunner.h"
#include "platform/JobLock.h"
#include "platform/MountedVolumes.h"
#include "store/AppDatabase.h"
#include "store/JobStore.h"
#include "store/StoreErrors.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

namespace {

// The outcome of one finished command. The defaults stand for a command that did not start or did
// not end in time.
struct CliResult {
    // -1 is a code that no test here expects, so a command that never finished fails the first
    // comparison.
    int exitCode = -1;
    QString out;
    QString err;
};

// One fixed moment for the whole test process: files written with it on both sides have equal
// times, and edits made at base plus one or two hours still lie in the past.
const QDateTime base = QDateTime::currentDateTime().addDays(-2);

// A run whose standard output, standard error or both are a terminal (a
// pseudo-terminal 120 columns wide); what is not goes to a pipe.
struct TerminalRun {
    int exitCode = -1;
    // What the program wrote to the pseudo-terminal; with both streams on it, output and errors
    // arrive mixed in the order they were written.
    QByteArray terminal;
    // Stays empty when standard output went to the terminal, since nothing is written to the pipe
    // then.
    QByteArray out;
    QByteArray err;
};

// Runs the program with the chosen streams on the slave side of a pseudo-terminal while this
// process reads the master side. The program therefore finds a real terminal with a real width,
// which a pipe cannot offer.
TerminalRun runOnTerminal(const QString& program, const QStringList& arguments, bool outOnTerminal,
                          bool errOnTerminal)
{
    int master = -1;
    int slave = -1;
    // The size is given when the terminal is opened, so the program finds 120 columns from its
    // first draw.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    // Without a pseudo-terminal the result keeps its exit code of -1, and the caller's check for 0
    // fails.
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return {};
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Runs in the child between fork and exec, where little more than plain system calls such as
    // dup2 is allowed. It puts the slave in place of the pipe that QProcess set up for that
    // stream; a stream not chosen keeps its pipe.
    process.setChildProcessModifier([slave, outOnTerminal, errOnTerminal] {
        if (outOnTerminal)
            ::dup2(slave, STDOUT_FILENO);
        if (errOnTerminal)
            ::dup2(slave, STDERR_FILENO);
    });
    // The child has its own copy of the slave once start() has forked, so the parent closes its
    // copy straight afterwards and leaves the terminal to the child.
    process.start(program, arguments);
    ::close(slave);
    TerminalRun result;
    // Read as it comes: a full terminal buffer would hold the program.
    const auto drain = [&] {
        // A timeout of 0 makes poll return at once, so draining never waits for output that has
        // not come yet.
        pollfd ready{master, POLLIN, 0};
        // Goes round until nothing is left to read. A hang-up without data has no POLLIN set and
        // ends the loop too.
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            // Once the slave side is closed, reading the master gives an error on Linux rather
            // than an end of file; both end the loop.
            if (got <= 0)
                break;
            result.terminal.append(buffer, got);
        }
    };
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 20 ms and empties the terminal between them, for at most 60 seconds. One
    // long wait could deadlock: the program blocked on a full terminal, the test blocked on the
    // program.
    while (!process.waitForFinished(20) && clock.elapsed() < 60000)
        drain();
    // Picks up what was written after the last round of the loop, such as the closing summary. It
    // has to come before the master is closed.
    drain();
    ::close(master);
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test
// function and each of its data rows. The members above the slots are helpers.
class TestCorvaneCli : public QObject {
    Q_OBJECT

    std::unique_ptr<UserFolders> m_folders;

    // CORVANE_BIN_DIR must name the build folder; the program is looked up at a fixed place below
    // it.
    static QString cliPath() { return qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/cli/corvane-cli"); }

    // Runs one command to its end and collects everything it wrote. The environment is read at
    // each call, so the command works on the user folders of the test that is running now.
    CliResult cli(const QStringList& arguments, const QString& workingFolder = {})
    {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // An empty folder means the test's own working directory; the tests of relative paths give
        // one.
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.start(cliPath(), arguments);
        // False both when the program could not be started and when it runs for more than 60
        // seconds; the caller then sees an exit code of -1.
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Reads the jobs straight from the data folder, without going through the program under test.
    // The database object is made anew for each call, so nothing kept from an earlier read can
    // hide what a command has just changed.
    QList<SyncJob> storedJobs()
    {
        AppDatabase database([dir = m_folders->dataFolder()] { return dir; });
        // The query is a coroutine; waitFor runs an event loop until its result is there.
        return QCoro::waitFor(database.getAllJobs());
    }

    // Looks a job up by id. For an id that is not stored it returns a default job, whose id is 0;
    // the tests of removal rely on that.
    SyncJob storedJob(qint64 id)
    {
        for (const SyncJob& job : storedJobs()) {
            if (job.id() == id)
                return job;
        }
        return {};
    }

    // Creates a job through the program's add command and returns the new id, which is all that
    // add prints on success. 0 means that the command failed or printed no number, so callers can
    // check for an id above 0.
    qint64 add(const QStringList& arguments)
    {
        const CliResult result = cli(QStringList{QStringLiteral("add")} + arguments);
        if (result.exitCode != 0)
            return 0;
        return result.out.trimmed().toLongLong();
    }

private Q_SLOTS:
    // A helper although it stands among the slots: Qt Test takes only slots that return void as
    // tests. It returns the diagnostic log written so far, or an empty text when the log cannot be
    // opened.
    QString traceText() const
    {
        QFile log(m_folders->diagnosticLog());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // New folders for each test and data row, so jobs, logs and ids of one row never reach the
    // next.
    void init() { m_folders = std::make_unique<UserFolders>(); }
    // Runs after a failed test as well, so the folders are given up before init() makes the next
    // ones.
    void cleanup() { m_folders.reset(); }

    // Drive-letter folders cannot exist here: the samples copy the user's
    // own folders into ~/Respaldo, with nothing that runs by itself.
    void listShowsTheSampleJobsOnFirstStart()
    {
        // The very first command on an empty data folder fills the store with the samples; other
        // tests count on jobs 1 to 3 being there.
        const CliResult result = cli({QStringLiteral("list")});
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QString home = m_folders->home();
        // One line per job, its fields parted by tabs: id, name, status, source and target.
        // Scripts may depend on this order.
        QCOMPARE(lines[0], QStringLiteral("1\tRespaldo Documentos\tidle\t%1/Documents\t%1/Respaldo/Documents").arg(home));
        QCOMPARE(lines[2].section(QLatin1Char('\t'), 1, 1), QStringLiteral("Respaldo Imágenes"));
        // Read from the store because list does not print the triggers.
        for (const SyncJob& job : storedJobs())
            QVERIFY(!job.isScheduleActive() && !job.triggerOnUsb() && !job.isRealTimeActive());

        // Removed once, they stay removed.
        for (int id = 1; id <= 3; ++id)
            QCOMPARE(cli({QStringLiteral("remove"), QString::number(id)}).exitCode, 0);
        // If an empty job table were taken for a first start, this command would bring the three
        // samples back and print them.
        QCOMPARE(cli({QStringLiteral("list")}).out, QString());
    }

    // A damaged store: the command fails with the reason and the file, and
    // the file keeps every byte.
    void aDamagedStoreFailsAndIsNotRewritten()
    {
        // Makes the program create a sound store first, so there is something to damage.
        QCOMPARE(cli({QStringLiteral("list")}).exitCode, 0);
        const QString file = m_folders->dataFolder() + QStringLiteral("/corvane.sqlite");
        QFile store(file);
        QVERIFY(store.open(QIODevice::ReadWrite));
        const qint64 size = store.size();
        // More than 4096 bytes, SQLite's usual page size, so that the cut below takes away real
        // content.
        QVERIFY(size > 4096);
        // The first half stays, header included, while pages the header still counts are gone.
        // SQLite reports that as a malformed image instead of treating the file as a new, empty
        // database.
        QVERIFY(store.resize(size / 2));
        store.close();
        // Read back from the disk after the cut, as the reference for the comparison at the end.
        const QByteArray damaged = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // A read, an insert and a delete: none of them may repair, replace or extend the damaged
        // file.
        for (const QStringList& command : {QStringList{QStringLiteral("list")},
                                           QStringList{QStringLiteral("add"), QStringLiteral("X"), QStringLiteral("/a"),
                                                       QStringLiteral("/b")},
                                           QStringList{QStringLiteral("remove"), QStringLiteral("1")}}) {
            const CliResult result = cli(command);
            // 1 and not 2: the command was well formed, the store is what failed.
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains(QStringLiteral("malformed")) && result.err.contains(file),
                     qPrintable(result.err));
        }
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Compared after all three commands, so a change made by any one of them shows up.
        QVERIFY(after.readAll() == damaged);
    }

    // Adds one job with the defaults and one with both options, then checks the stored fields of
    // each.
    void addCreatesTheJobAsTheNewJobDialogDoes()
    {
        const qint64 plain = add({QStringLiteral("Fotos"), QStringLiteral("/src"), QStringLiteral("/dst")});
        QVERIFY(plain > 0);
        // The word after --usb is the label of the volume; --two-way takes no value.
        const qint64 usb = add({QStringLiteral("Llave"), QStringLiteral("/s"), QStringLiteral("/d"),
                                QStringLiteral("--two-way"), QStringLiteral("--usb"), QStringLiteral("BACKUP")});
        // Ids are handed out one after the other, and the second add must not reuse or skip one.
        QCOMPARE(usb, plain + 1);

        const SyncJob first = storedJob(plain);
        QCOMPARE(first.name(), QStringLiteral("Fotos"));
        // From here on the defaults of a plain add: one way, conflicts by time stamp, no USB
        // trigger. The volume is absent, not an empty text.
        QCOMPARE(first.direction(), SyncDirection::oneWay);
        QCOMPARE(first.conflictRule(), ConflictRule::compareTimestamp);
        QVERIFY(!first.triggerOnUsb());
        QCOMPARE(first.usbVolumeId(), std::nullopt);
        const SyncJob second = storedJob(usb);
        QCOMPARE(second.direction(), SyncDirection::biDirectional);
        QVERIFY(second.triggerOnUsb());
        QCOMPARE(second.usbVolumeId(), std::optional<QString>(QStringLiteral("BACKUP")));
    }

    // Changes many fields with a single command and reads them back from the store, then clears
    // one of them and switches another off under its second name.
    void setEditsTheSettingsFields()
    {
        const qint64 id = add({QStringLiteral("Editar"), QStringLiteral("/s"), QStringLiteral("/d")});
        // The days are given out of order on purpose, and the time with leading zeros, to show how
        // both are brought into their stored form.
        const CliResult result = cli({QStringLiteral("set"), QString::number(id), QStringLiteral("name=Editado"),
                                      QStringLiteral("propagateDeletions=false"), QStringLiteral("autoSyncOnFileChanges=true"),
                                      QStringLiteral("isScheduleActive=true"), QStringLiteral("scheduleType=weekly"),
                                      QStringLiteral("scheduleDaysOfWeek=5,1,3"), QStringLiteral("scheduleStartTime=07:05"),
                                      QStringLiteral("autoSyncIntervalMinutes=15"), QStringLiteral("direction=biDirectional"),
                                      QStringLiteral("conflictRule=overwriteAlways")});
        QCOMPARE(result.exitCode, 0);
        const SyncJob job = storedJob(id);
        QCOMPARE(job.direction(), SyncDirection::biDirectional);
        QCOMPARE(job.conflictRule(), ConflictRule::overwriteAlways);
        // The folders stay where they are: exchanging them is the screen's.
        QCOMPARE(job.sourcePath(), QStringLiteral("/s"));
        QVERIFY(!job.isReversedUi());
        QCOMPARE(job.name(), QStringLiteral("Editado"));
        QVERIFY(!job.propagateDeletions());
        // Only autoSyncOnFileChanges was assigned above; isRealTimeActive must have followed it.
        QVERIFY(job.autoSyncOnFileChanges());
        QVERIFY(job.isRealTimeActive());
        QCOMPARE(job.scheduleType(), std::optional<ScheduleType>(ScheduleType::weekly));
        // 5,1,3 was given and 1,3,5 is stored: the days are sorted.
        QCOMPARE(job.scheduleDaysOfWeek(), std::optional<QString>(QStringLiteral("1,3,5")));
        // The time keeps its leading zeros here, while the cron expression drops them: 07:05 gives
        // minute 5 and hour 7.
        QCOMPARE(job.scheduleStartTime(), std::optional<QString>(QStringLiteral("07:05")));
        QCOMPARE(job.autoSyncIntervalMinutes(), std::optional<int>(15));
        // The schedule fields wrote the expression the scheduler runs.
        QCOMPARE(job.cronExpression(), std::optional<QString>(QStringLiteral("5 7 * * 1,3,5")));

        // The word null after the equals sign clears an optional field.
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("scheduleType=null")}).exitCode, 0);
        QCOMPARE(storedJob(id).scheduleType(), std::nullopt);
        // No type: the expression stays as it was.
        QCOMPARE(storedJob(id).cronExpression(), std::optional<QString>(QStringLiteral("5 7 * * 1,3,5")));

        // Real time is one switch under either name.
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("isRealTimeActive=false")}).exitCode, 0);
        // Now the other name was assigned, and both fields must be off again: the link works in
        // both directions.
        QVERIFY(!storedJob(id).isRealTimeActive());
        QVERIFY(!storedJob(id).autoSyncOnFileChanges());
    }

    // Each row is applied to a job that already runs daily at 21:30, so a row says only what
    // changes from there.
    void setWritesTheCronExpression_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("expression");  // "null": none
        QTest::addColumn<QString>("type");        // "null": none
        QTest::newRow("daily 07:05") << QStringList{"scheduleType=daily", "scheduleStartTime=07:05"}
                                     << QStringLiteral("5 7 * * *") << QStringLiteral("daily");
        // Sunday is day 7 in the schedule fields but 0 in the cron expression, hence the 0 at the
        // end.
        QTest::newRow("weekly on Sunday 23:59")
            << QStringList{"scheduleType=weekly", "scheduleStartTime=23:59", "scheduleDaysOfWeek=7"}
            << QStringLiteral("59 23 * * 0") << QStringLiteral("weekly");
        // The type is not assigned, so the daily one from the start is kept and the expression is
        // rebuilt from the new time: 00:00 gives "0 0 * * *".
        QTest::newRow("only the time of a daily schedule") << QStringList{"scheduleStartTime=00:00"}
                                                          << QStringLiteral("0 0 * * *") << QStringLiteral("daily");
        // A start-up schedule has no time of day, so the old expression must go instead of staying
        // behind.
        QTest::newRow("on start-up: no line") << QStringList{"scheduleType=startup"} << QStringLiteral("null")
                                              << QStringLiteral("startup");
        // An expression typed by hand need not match any schedule type, so the stored type is
        // cleared rather than left contradicting it.
        QTest::newRow("typed by hand clears the type") << QStringList{"cronExpression=*/15 8-18 * * 1-5"}
                                                       << QStringLiteral("*/15 8-18 * * 1-5") << QStringLiteral("null");
        // Cleared with the schedule switched off: an active one is never left without one.
        QTest::newRow("null") << QStringList{"isScheduleActive=false", "cronExpression=null"} << QStringLiteral("null")
                              << QStringLiteral("null");
    }

    // Gives a new job a known daily schedule, applies the row's assignments with a second command,
    // and compares what show prints.
    void setWritesTheCronExpression()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QString, expression);
        QFETCH(QString, type);
        const qint64 id = add({QStringLiteral("Programado"), QStringLiteral("/s"), QStringLiteral("/d")});
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("isScheduleActive=true"),
                      QStringLiteral("scheduleType=daily"), QStringLiteral("scheduleStartTime=21:30")})
                     .exitCode,
                 0);
        // Checks the starting point: 21:30 every day is minute 30, hour 21. Without it, a row
        // could pass on a wrong beginning.
        QCOMPARE(storedJob(id).cronExpression(), std::optional<QString>(QStringLiteral("30 21 * * *")));

        const CliResult result = cli(QStringList{QStringLiteral("set"), QString::number(id)} + assignments);
        QCOMPARE(result.exitCode, 0);
        // show prints null for a field without a value, so the columns can use the same word for
        // "none" and need no special case.
        const QStringList shown =
            cli({QStringLiteral("show"), QString::number(id)}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Whole lines are compared, not parts of them, so an expression with something added at
        // its end would not pass.
        QVERIFY2(shown.contains(QStringLiteral("cronExpression=") + expression), qPrintable(shown.join(QLatin1Char('\n'))));
        QVERIFY(shown.contains(QStringLiteral("scheduleType=") + type));
    }

    // Works on sample job 2, which the first command on the new data folder has stored by itself.
    void setRefusesAnInvalidCronExpression()
    {
        // A step of 0 would never move on from the first minute, so the parser refuses it.
        const CliResult result = cli({QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("cronExpression=*/0 * * * *")});
        QCOMPARE(result.exitCode, 2);
        // The scheduler parser's own words.
        QVERIFY2(result.err.contains(QStringLiteral("Campo de minutos \"*/0\": el paso debe ser un número entero de al menos 1")),
                 qPrintable(result.err));
    }

    // Tests both sides of the limit: 0 is refused with a reason, 1 is accepted and stored.
    void setRefusesAnIntervalBelowOneMinute()
    {
        const CliResult result =
            cli({QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("autoSyncIntervalMinutes=0")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("el intervalo debe ser de al menos 1 minuto")), qPrintable(result.err));
        QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("autoSyncIntervalMinutes=1")}).exitCode,
                 0);
        QCOMPARE(storedJob(1).autoSyncIntervalMinutes(), std::optional<int>(1));
    }

    // The rows cover the command word, the job id, the count of arguments, single values, and
    // values that are wrong only in combination. All must end with 2.
    void badInputIsRefusedAndWritesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList{"sync", "1"};
        QTest::newRow("id not a number") << QStringList{"run", "abc"};
        // Ids are counted up from the samples, so 999 does not exist in a new store. An unknown
        // job counts as bad input, not as a failed run.
        QTest::newRow("unknown job") << QStringList{"run", "999"};
        QTest::newRow("remove unknown job") << QStringList{"remove", "999"};
        QTest::newRow("add too few") << QStringList{"add", "solo"};
        QTest::newRow("add empty name") << QStringList{"add", "", "/a", "/b"};
        QTest::newRow("add usb without label") << QStringList{"add", "n", "/a", "/b", "--usb"};
        // 101 characters, one row for a name that is present but too long.
        QTest::newRow("add name too long") << QStringList{"add", QString(101, QLatin1Char('n')), "/a", "/b"};
        QTest::newRow("set nothing") << QStringList{"set", "1"};
        QTest::newRow("set unknown field") << QStringList{"set", "1", "colour=red"};
        QTest::newRow("set not an assignment") << QStringList{"set", "1", "name"};
        QTest::newRow("set bad boolean") << QStringList{"set", "1", "propagateDeletions=yes"};
        QTest::newRow("set bad time") << QStringList{"set", "1", "scheduleStartTime=25:00"};
        // Day 1 alone would be valid; one bad day is enough to refuse the whole list.
        QTest::newRow("set bad day") << QStringList{"set", "1", "scheduleDaysOfWeek=1,8"};
        QTest::newRow("set empty name") << QStringList{"set", "1", "name="};
        QTest::newRow("set bad direction") << QStringList{"set", "1", "direction=twoWay"};
        QTest::newRow("set bad conflict rule") << QStringList{"set", "1", "conflictRule=newest"};
        // Each assignment is acceptable by itself, but a weekly schedule without days would never
        // fire.
        QTest::newRow("set weekly without days")
            << QStringList{"set", "1", "isScheduleActive=true", "scheduleType=weekly", "scheduleDaysOfWeek="};
        // The samples have no schedule, so switching it on alone would leave an active schedule
        // with nothing to start it.
        QTest::newRow("set schedule on with nothing to run by") << QStringList{"set", "1", "isScheduleActive=true"};
        QTest::newRow("set schedule on, expression cleared")
            << QStringList{"set", "1", "isScheduleActive=true", "cronExpression=null"};
        // The name is valid and comes first, the second value is bad. The name must not be stored
        // either, so all assignments have to be checked before the first one is written.
        QTest::newRow("set later bad value") << QStringList{"set", "1", "name=Cambiado", "copyLockedFiles=2"};
        QTest::newRow("set bad cron") << QStringList{"set", "2", "cronExpression=* * *"};
        // An expression and the fields it would be built from exclude each other in one command,
        // since each would overwrite the other.
        QTest::newRow("set cron with the fields")
            << QStringList{"set", "2", "cronExpression=0 8 * * *", "scheduleType=daily"};
        QTest::newRow("set interval of 0 minutes") << QStringList{"set", "1", "autoSyncIntervalMinutes=0"};
        QTest::newRow("set negative interval") << QStringList{"set", "1", "autoSyncIntervalMinutes=-5"};
        QTest::newRow("set interval not a number") << QStringList{"set", "1", "autoSyncIntervalMinutes=diez"};
    }

    // Takes the full list of jobs before and after the refused command and expects no difference.
    void badInputIsRefusedAndWritesNothing()
    {
        QFETCH(QStringList, arguments);
        // Brings the store and its samples into being first; otherwise the tested command could be
        // the one that adds them, and the lists would differ for that reason.
        QCOMPARE(cli({QStringLiteral("list")}).exitCode, 0);
        const QList<SyncJob> before = storedJobs();
        const CliResult result = cli(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(!result.err.trimmed().isEmpty(), "a clear message on standard error");
        // Standard output stays empty, so a script reading it never takes an error message for
        // data.
        QVERIFY(result.out.isEmpty());
        // Compares all jobs with all their fields, which also catches a change to a job that the
        // command did not name.
        QCOMPARE(storedJobs(), before);
    }

    // Folders no run may use are refused when they are given, with the run's
    // own words, and nothing is stored; a folder not there yet is not (a
    // drive may be unplugged). {w} is a work folder holding a folder A, a
    // file and a link to A; {id} a job from {w}/A to {w}/B.
    void foldersNoRunMayUseAreRefused_data()
    {
        // An empty refusal marks a row whose command must be accepted.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal");
        const QString same = QStringLiteral("Origen y destino son el mismo directorio");
        const QString targetInside = QStringLiteral("El directorio de destino está dentro del directorio de origen");
        const QString sourceInside = QStringLiteral("El directorio de origen está dentro del directorio de destino");
        QTest::newRow("same folder") << QStringList{"add", "n", "{w}/A", "{w}/A"} << same;
        // The same folder with "/./" at its end: paths have to be compared in a normal form, not
        // as typed.
        QTest::newRow("same folder, spelled differently") << QStringList{"add", "n", "{w}/A", "{w}/A/./"} << same;
        // enlace is a link to A, so the two paths differ as text and only following the link shows
        // that they are one folder.
        QTest::newRow("target is a link to the source") << QStringList{"add", "n", "{w}/A", "{w}/enlace"} << same;
        // A/copia does not exist when the command runs, so the check has to work for a target that
        // would be created later.
        QTest::newRow("target inside source") << QStringList{"add", "n", "{w}/A", "{w}/A/copia"} << targetInside;
        QTest::newRow("source inside target") << QStringList{"add", "n", "{w}/A/dentro", "{w}/A"} << sourceInside;
        QTest::newRow("target is the root") << QStringList{"add", "n", "{w}/A", "/"}
                                            << QStringLiteral("El directorio de destino es la raíz del sistema de archivos");
        QTest::newRow("source is a file") << QStringList{"add", "n", "{w}/archivo.txt", "{w}/B"}
                                          << QStringLiteral("La ruta del directorio de origen no es un directorio");
        QTest::newRow("target is a file") << QStringList{"add", "n", "{w}/A", "{w}/archivo.txt"}
                                          << QStringLiteral("La ruta del directorio de destino no es un directorio");
        // The job copies A to B; only the target is assigned, so the new value must be checked
        // against the source already stored.
        QTest::newRow("set the target to the source") << QStringList{"set", "{id}", "targetPath={w}/A"} << same;
        // The reverse case: the new source lies below B, the stored target.
        QTest::newRow("set the source inside the target")
            << QStringList{"set", "{id}", "sourcePath={w}/B/dentro"} << sourceInside;
        QTest::newRow("folders not there yet") << QStringList{"add", "n", "{w}/nuevo/A", "{w}/nuevo/B"} << QString();
        QTest::newRow("set a folder not there yet") << QStringList{"set", "{id}", "targetPath={w}/otro"} << QString();
    }

    // Builds the work folder, adds the base job, fills in the placeholders and runs the row's
    // command.
    void foldersNoRunMayUseAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        TreeFixture work;
        work.makeDir(QStringLiteral("A"));
        work.writeFile(QStringLiteral("archivo.txt"), "x");
        QVERIFY(QFile::link(work.path(QStringLiteral("A")), work.path(QStringLiteral("enlace"))));
        // B is never created, so this add shows again that a target not there yet is accepted.
        const qint64 id = add({QStringLiteral("Base"), work.path(QStringLiteral("A")), work.path(QStringLiteral("B"))});
        QVERIFY(id > 0);
        // Changes the fetched copy in place; the paths and the id are known only now, which is why
        // the rows hold placeholders.
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("{w}"), work.root()).replace(QStringLiteral("{id}"), QString::number(id));
        const QList<SyncJob> before = storedJobs();

        const CliResult result = cli(arguments);

        // For an accepted command the store must have changed, so success without any effect would
        // be noticed.
        if (refusal.isEmpty()) {
            QCOMPARE(result.exitCode, 0);
            QVERIFY(storedJobs() != before);
            return;
        }
        QCOMPARE(result.exitCode, 2);
        // Pins the beginning of the message, with the colon after the refusal; what follows it is
        // left open because it depends on the paths.
        QVERIFY2(result.err.startsWith(QStringLiteral("corvane-cli: ") + refusal + QStringLiteral(": ")),
                 qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        QCOMPARE(storedJobs(), before);
    }

    // Checks the printed plan for a one-way job, a two-way job and a job whose source is missing.
    void analyzePrintsThePlan()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("nuevo.txt"), "n", base);
        // Same content and same time on both sides: this file is in sync and must not appear in
        // the plan.
        a.writeFile(QStringLiteral("igual.txt"), "i", base);
        b.writeFile(QStringLiteral("igual.txt"), "i", base);
        const qint64 id = add({QStringLiteral("Plan"), a.root(), b.root()});
        const CliResult result = cli({QStringLiteral("analyze"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("copyToTarget\taToB\tnuevo.txt\n"));
        // A plan to look at starts no copy worker.
        QVERIFY(!traceText().contains(QStringLiteral("workers ahead of the run")));

        // A two-way job's plan says which way each file goes.
        TreeFixture c;
        // Exists on the second side only, so its one way into sync is from B to A.
        c.writeFile(QStringLiteral("solo-b.txt"), "b", base);
        const qint64 twoWay = add({QStringLiteral("Doble"), a.root(), c.root(), QStringLiteral("--two-way")});
        QStringList lines = cli({QStringLiteral("analyze"), QString::number(twoWay)}).out.split(QLatin1Char('\n'),
                                                                                             Qt::SkipEmptyParts);
        // Sorted before the comparison, so the test does not depend on the order in which files
        // are found.
        lines.sort();
        // The action reads copyToTarget for both directions; the second column alone tells them
        // apart, and solo-b.txt has bToA there.
        QCOMPARE(lines, QStringList({QStringLiteral("copyToTarget\taToB\tigual.txt"),
                                     QStringLiteral("copyToTarget\taToB\tnuevo.txt"),
                                     QStringLiteral("copyToTarget\tbToA\tsolo-b.txt")}));

        // add accepts a source that does not exist yet, so the error comes up only at the
        // analysis, with 1 instead of 2.
        const qint64 broken = add({QStringLiteral("Roto"), a.path(QStringLiteral("missing")), b.root()});
        const CliResult failed = cli({QStringLiteral("analyze"), QString::number(broken)});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.err.contains(QStringLiteral("[ANALYZE - ERROR]")));
    }

    // A file whose content is in sync and whose rights are not: planned on
    // its own, set in place by a run, counted apart, and then in sync.
    void rightsAloneAreSetInPlaceByARun()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("informe.txt"), "mismo", base);
        b.writeFile(QStringLiteral("informe.txt"), "mismo", base);
        // Read and write for the owner, read for the group, set on the source side only. Content
        // and time still agree, so nothing but the rights can cause an entry in the plan.
        QVERIFY(QFile::setPermissions(a.path(QStringLiteral("informe.txt")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const qint64 id = add({QStringLiteral("Permisos"), a.root(), b.root()});
        const CliResult analyzed = cli({QStringLiteral("analyze"), QString::number(id)});
        QCOMPARE(analyzed.exitCode, 0);
        // updateAttributes and not copyToTarget: the content must not be copied again for a change
        // of rights.
        QCOMPARE(analyzed.out, QStringLiteral("updateAttributes\taToB\tinforme.txt\n"));

        const CliResult result = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains(QStringLiteral("[ATTRIB - OK] Atributos actualizados: informe.txt")),
                 qPrintable(result.out));
        // The attribute count is added at the end of the summary; the other tests expect the
        // summary without it when no rights were set.
        QVERIFY2(result.out.endsWith(QStringLiteral("0 fallidos, 0 omitidos, 1 con atributos actualizados\n")),
                 qPrintable(result.out));
        QCOMPARE(QFile::permissions(b.path(QStringLiteral("informe.txt"))),
                 QFile::permissions(a.path(QStringLiteral("informe.txt"))));
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        // After the run the plan has no work left. It then prints one identical line with
        // DUMMY_STATS_1 where a file name would stand.
        QCOMPARE(cli({QStringLiteral("analyze"), QString::number(id)}).out, QStringLiteral("identical\taToB\tDUMMY_STATS_1\n"));
    }

    // A complete run on two files, one of them in a subfolder: the copied tree, the order of the
    // console lines, the stored status and the trace, then a second run and a broken job.
    void runSynchronisesAndPrintsTheConsole()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        a.writeSizedFile(QStringLiteral("sub/dos.bin"), 200 * 1024, 2, base);
        const qint64 id = add({QStringLiteral("Ejecutar"), a.root(), b.root()});
        const CliResult result = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("[CONNECT] Conectado a trabajo: Ejecutar"));
        // Position of the first line that contains the text, or -1, so that the order of the
        // phases can be checked without fixing each line in between.
        const auto indexOf = [&lines](const QString& piece) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].contains(piece))
                    return i;
            }
            return -1;
        };
        QVERIFY(indexOf(QStringLiteral("[ANALYZE] Iniciando descubrimiento")) > 3);
        QVERIFY(indexOf(QStringLiteral("[SYNC] Iniciando fase física")) > indexOf(QStringLiteral("[ANALYZE - OK]")));
        // The end message is the last line but one, directly before the summary.
        QCOMPARE(indexOf(QStringLiteral("[SYNC - OK] Respaldo finalizado")), lines.size() - 2);
        QCOMPARE(lines.last(), QStringLiteral("Resumen: 2 copiados, 0 actualizados, 0 borrados, 0 conflictos, 0 fallidos, 0 omitidos"));
        QCOMPARE(storedJob(id).status(), JobStatus::synced);
        // The workers started while the run's analysis ran, and the trace
        // reached the disk before the process ended.
        const QString trace = traceText();
        // Both positions count: a missing first text gives -1 and fails the first condition, a
        // missing second one gives -1 and fails the comparison.
        const qsizetype ahead = trace.indexOf(QStringLiteral("workers ahead of the run"));
        QVERIFY2(ahead >= 0 && ahead < trace.indexOf(QStringLiteral("All workers spawned")), qPrintable(trace));

        // Nothing left to do: the run ends after the analysis, still successfully.
        const CliResult again = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(again.exitCode, 0);
        // Both sides agree now, so the physical phase must not even be announced.
        QVERIFY(!again.out.contains(QStringLiteral("[SYNC]")));

        // A source that is missing makes the analysis fail, and the run ends with 1.
        const qint64 broken = add({QStringLiteral("Roto"), a.path(QStringLiteral("missing")), b.root()});
        QCOMPARE(cli({QStringLiteral("run"), QString::number(broken)}).exitCode, 1);
    }

    // The progress bar is drawn on standard output, and only when that is a
    // terminal: piped, the lines come alone (also when standard error is a
    // terminal), and the bar is cleared before the summary.
    void theProgressBarShowsOnlyOnATerminal_data()
    {
        // The two flags pick the streams that go to the terminal; the remaining one goes to a
        // pipe.
        QTest::addColumn<bool>("outOnTerminal");
        QTest::addColumn<bool>("errOnTerminal");
        QTest::newRow("both on the terminal") << true << true;
        QTest::newRow("output on the terminal, errors piped") << true << false;
        // The decisive row: a terminal is there, but not on standard output, so no bar may be
        // drawn on either stream.
        QTest::newRow("output piped, errors on the terminal") << false << true;
    }

    // Runs the same small job for each arrangement and looks for the bar in the stream that
    // received standard output.
    void theProgressBarShowsOnlyOnATerminal()
    {
        QFETCH(bool, outOnTerminal);
        QFETCH(bool, errOnTerminal);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        a.writeSizedFile(QStringLiteral("sub/dos.bin"), 300 * 1024, 2, base);
        const qint64 id = add({QStringLiteral("Barra"), a.root(), b.root()});
        const TerminalRun run =
            runOnTerminal(cliPath(), {QStringLiteral("run"), QString::number(id)}, outOnTerminal, errOnTerminal);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));

        // From here on output is what the program wrote to standard output, wherever that went.
        const QString output = QString::fromUtf8(outOnTerminal ? run.terminal : run.out);
        const QString summary =
            QStringLiteral("Resumen: 2 copiados, 0 actualizados, 0 borrados, 0 conflictos, 0 fallidos, 0 omitidos");
        QVERIFY2(output.contains(summary), qPrintable(output));
        // A bar redrawn in place: the bytes of the plan's total (300 KiB and
        // 3 bytes), never wider than the terminal.
        const QRegularExpression bar(
            QStringLiteral("\r\\[[#-]{30}\\] +\\d+\\.\\d%  \\d+(,\\d)? (B|KiB) de 300 KiB[^\\r\\n]*\\x1b\\[K"));
        if (outOnTerminal) {
            const QRegularExpressionMatch drawn = bar.match(output);
            QVERIFY2(drawn.hasMatch(), qPrintable(output));
            // The match includes one carriage return and the three characters of the clearing
            // sequence, which take no column. Without these 4, the visible line must stay below
            // the 120 columns.
            QVERIFY(drawn.capturedLength() - 4 < 120);
            // Cleared before each console line, the last one before the summary.
            const qsizetype lastDraw = output.lastIndexOf(QStringLiteral("\r["));
            // A bar begins with a carriage return directly followed by "[". Console lines also
            // begin with "[", but a line end or a clearing sequence comes before it, so the search
            // for the last drawing finds bars only.
            const qsizetype lastClear = output.lastIndexOf(QStringLiteral("\r\x1b[2K"));
            QVERIFY(lastDraw >= 0 && lastClear > lastDraw && lastClear < output.indexOf(QStringLiteral("[SYNC - OK]")));
            // The bar belongs to standard output; nothing of it may leak into the error pipe.
            QVERIFY(run.err.isEmpty());
        } else {
            // A carriage return or an escape character in a pipe would end up in files and
            // scripts, so neither may occur at all.
            QVERIFY2(!output.contains(QLatin1Char('\r')) && !output.contains(QLatin1Char('\x1b')), qPrintable(output));
            QVERIFY2(!bar.match(QString::fromUtf8(run.terminal)).hasMatch(), run.terminal.constData());
            QVERIFY(!run.terminal.contains("de 300 KiB"));
        }
    }

    // The bar fits the terminal's width: the file's path gives way first.
    void theProgressLineFitsTheTerminal_data()
    {
        // The width is passed to the function as a number, so these rows need no terminal.
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("file");  // what of the path is shown; empty: none of it
        QTest::newRow("wide") << 200 << false << QStringLiteral("fotos/2024/IMG_0001.jpg");
        // The figures take 87 characters and the limit is 107, one less than the width. That
        // leaves 20: two spaces and 18 characters of path, which are three dots and the last 15
        // characters, "24/IMG_0001.jpg".
        QTest::newRow("the path cut at its start") << 108 << false << QStringLiteral("...24/IMG_0001.jpg");
        // The limit of 79 is already below the 87 characters of the figures, so the path is
        // dropped and the figures are cut as well.
        QTest::newRow("no room for the path") << 80 << false << QString();
        QTest::newRow("paused, wide") << 200 << true << QStringLiteral("fotos/2024/IMG_0001.jpg");
        // 39 characters remain, which is just the bar with its percentage.
        QTest::newRow("narrower than the figures") << 40 << false << QString();
    }

    // Calls the formatting function with a made-up state and checks length, beginning and path for
    // the row's width.
    void theProgressLineFitsTheTerminal()
    {
        QFETCH(int, columns);
        QFETCH(bool, paused);
        QFETCH(QString, file);
        SyncAppState state;
        state.isSyncing = true;
        state.isPaused = paused;
        // 42 percent of 30 cells is 12.6; the bar shows 12 filled cells, so the share is rounded
        // down.
        state.globalProgress = 42.0;
        state.currentSpeed = 12.5 * 1024 * 1024;
        state.activeFile = QStringLiteral("fotos/2024/IMG_0001.jpg");
        // Bytes copied, total bytes and seconds left; 118 seconds are shown as about 2 minutes.
        // The bytes alone would give some 35 percent, so the 42.0 in the line shows that the
        // percentage is taken from globalProgress.
        state.byteProgress = {qint64(1.2 * 1024 * 1024 * 1024), qint64(3.4 * 1024 * 1024 * 1024), 118};
        const QString line = cli::progressLine(state, columns);
        // One column stays free: a line that fills the last column can make a terminal wrap, and
        // the next redraw would then start one row too low.
        QVERIFY2(line.size() <= columns - 1, qPrintable(line));
        // Paused, the time left gives way to the pause.
        const QString full = QStringLiteral("[############------------------]  42.0%  1,2 GiB de 3,4 GiB - %1"
                                            "  12.50 MB/s")
                                 .arg(paused ? QStringLiteral("En pausa") : QStringLiteral("quedan ~2 min"));
        // On a narrow terminal the expected text is cut to the same limit, so the figures must be
        // shortened at their end and otherwise unchanged.
        QVERIFY2(line.startsWith(full.left(columns - 1)), qPrintable(line));
        if (file.isEmpty())
            QVERIFY2(!line.contains(QStringLiteral("IMG_0001")), qPrintable(line));
        else
            QVERIFY2(line.contains(QStringLiteral("  ") + file), qPrintable(line));
        // The pause is noted exactly once and not a second time behind the path.
        QCOMPARE(line.count(QStringLiteral("En pausa")), paused ? 1 : 0);
    }

    // The bar and its percentage show the state's share of bytes; a run with
    // nothing but empty files has no bytes to show and its pause is noted
    // after everything else.
    void theProgressLineShowsTheBytesAndThePause_data()
    {
        // expected holds the whole line, so spacing and order of the parts are fixed as well.
        QTest::addColumn<double>("percent");
        QTest::addColumn<qint64>("copied");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("expected");
        // 256 MiB of 1 GiB is a quarter; 25 percent of 30 cells is 7.5, shown as 7.
        QTest::newRow("a quarter of the bytes")
            << 25.0 << qint64(256 << 20) << qint64(1 << 30) << false
            << QStringLiteral("[#######-----------------------]  25.0%  256 MiB de 1 GiB - quedan ~40 s  0.00 MB/s  a.bin");
        // The same figures as above; only the text for the time left is replaced by the pause.
        QTest::newRow("paused")
            << 25.0 << qint64(256 << 20) << qint64(1 << 30) << true
            << QStringLiteral("[#######-----------------------]  25.0%  256 MiB de 1 GiB - En pausa  0.00 MB/s  a.bin");
        // With a total of 0 the part with the bytes is left out, and with it the place where the
        // pause usually stands, so the pause moves to the end of the line. Half of 30 cells gives
        // 15.
        QTest::newRow("empty files, paused")
            << 50.0 << qint64(0) << qint64(0) << true
            << QStringLiteral("[###############---------------]  50.0%  0.00 MB/s  a.bin - En pausa");
    }

    // Copies the row into a state and compares the full line.
    void theProgressLineShowsTheBytesAndThePause()
    {
        QFETCH(double, percent);
        QFETCH(qint64, copied);
        QFETCH(qint64, total);
        QFETCH(bool, paused);
        QFETCH(QString, expected);
        SyncAppState state;
        state.isSyncing = true;
        state.isPaused = paused;
        state.globalProgress = percent;
        state.activeFile = QStringLiteral("a.bin");
        // 40 seconds are left in each row; whether they are shown depends on the pause and on the
        // total.
        state.byteProgress = {copied, total, 40};
        // 200 columns are more than any of these lines needs, so nothing is shortened here.
        QCOMPARE(cli::progressLine(state, 200), expected);
    }

    // Ties the output of show to the record: a field added to the record but not printed, or
    // printed in another place, fails here.
    void showPrintsEveryFieldInRecordOrder()
    {
        const qint64 id = add({QStringLiteral("Ver\ttodo"), QStringLiteral("/s"), QStringLiteral("/d")});
        const CliResult result = cli({QStringLiteral("show"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const SyncJob job = storedJob(id);
        QStringList fields;
        for (const QString& line : lines)
            fields.append(line.section(QLatin1Char('='), 0, 0));
        // Compares the names before the first equals sign, in order, with the record's own list of
        // keys.
        QCOMPARE(fields, job.toMapKeys());
        QCOMPARE(lines[0], QStringLiteral("id=%1").arg(id));
        // The tab in the name is printed as a backslash and a t, so a value can never break its
        // line or look like a separator.
        QCOMPARE(lines[1], QStringLiteral("name=Ver\\ttodo"));
        QVERIFY(lines.contains(QStringLiteral("status=idle")));
        QVERIFY(lines.contains(QStringLiteral("propagateDeletions=true")));
        QVERIFY(lines.contains(QStringLiteral("cronExpression=null")));
        QCOMPARE(lines.last(), QStringLiteral("lastSyncTime=null"));
        QCOMPARE(cli({QStringLiteral("show"), QStringLiteral("999")}).exitCode, 2);
    }

    // Folders given relative are kept absolute, whatever folder a later run starts from.
    void foldersAreMadeAbsolute()
    {
        TreeFixture work;
        // This folder must exist because the next command is started in it; origen and destino are
        // never created.
        QVERIFY(QDir(work.root()).mkpath(QStringLiteral("sub")));
        // Started in sub, origen becomes sub/origen and ../destino becomes destino beside sub,
        // with the dots resolved.
        const CliResult added = cli({QStringLiteral("add"), QStringLiteral("Relativo"), QStringLiteral("origen"),
                                     QStringLiteral("../destino")},
                                    work.path(QStringLiteral("sub")));
        QCOMPARE(added.exitCode, 0);
        const qint64 id = added.out.trimmed().toLongLong();
        QCOMPARE(storedJob(id).sourcePath(), work.path(QStringLiteral("sub/origen")));
        QCOMPARE(storedJob(id).targetPath(), work.path(QStringLiteral("destino")));

        // Started in the work folder this time, so ./otro resolves there; a path that is already
        // absolute is stored as given.
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("sourcePath=./otro"),
                      QStringLiteral("targetPath=/absoluto/b")},
                     work.root())
                     .exitCode,
                 0);
        QCOMPARE(storedJob(id).sourcePath(), work.path(QStringLiteral("otro")));
        QCOMPARE(storedJob(id).targetPath(), QStringLiteral("/absoluto/b"));
        // An empty path is refused; resolved like a relative one, it would silently stand for the
        // working folder.
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("sourcePath=")}).exitCode, 2);
    }

    // The volume of each folder is recorded with it, by add and by a set of
    // a folder; a set of anything else leaves the records as they were.
    void addAndSetRecordTheVolumeOfEachFolder()
    {
        TreeFixture work;
        // Reads the volume records of a job straight from the store, with a new database object
        // each time.
        const auto volumes = [&](qint64 id) {
            AppDatabase database([dir = m_folders->dataFolder()] { return dir; });
            return QCoro::waitFor(database.getFolderVolumes(id));
        };
        // Which volume it is depends on the machine, so the check is for consistency: the mount
        // point and the path below it must join to the folder that was given.
        const auto describes = [](const FolderVolume& volume, const QString& path) {
            return volume.folderPath == path
                && platform::joinedPath(volume.mountPoint, volume.pathBelow) == QDir::cleanPath(path);
        };
        const qint64 id = add({QStringLiteral("Volumen"), work.path(QStringLiteral("a")), work.path(QStringLiteral("b"))});
        QVERIFY(id > 0);
        QList<FolderVolume> recorded = volumes(id);
        // One record per folder, the source first and the target second.
        QCOMPARE(recorded.size(), 2);
        QVERIFY(describes(recorded[0], work.path(QStringLiteral("a"))));
        QVERIFY(describes(recorded[1], work.path(QStringLiteral("b"))));

        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("name=Otro")}).exitCode, 0);
        // Equal to the earlier list, so a change of name neither rewrites nor drops the records.
        QCOMPARE(volumes(id), recorded);
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("targetPath=") + work.path(QStringLiteral("c"))})
                     .exitCode,
                 0);
        // Only the target was assigned: its record now describes c, and the source's still
        // describes a.
        recorded = volumes(id);
        QCOMPARE(recorded.size(), 2);
        QVERIFY(describes(recorded[0], work.path(QStringLiteral("a"))));
        QVERIFY(describes(recorded[1], work.path(QStringLiteral("c"))));
    }

    // Tabs, line feeds and backslashes in names keep one record per line.
    void namesAreEscapedInTabSeparatedOutput()
    {
        // Creates one file for each special character and a job whose name has all three.
        TreeFixture a, b;
        a.writeFile(QStringLiteral("con\\barra.txt"), "1", base);
        a.writeFile(QStringLiteral("con\ttab.txt"), "2", base);
        a.writeFile(QStringLiteral("con\nsalto.txt"), "3", base);
        const qint64 id = add({QStringLiteral("Nombre\tcon\ntodo\\"), a.root(), b.root()});
        const CliResult analyzed = cli({QStringLiteral("analyze"), QString::number(id)});
        QCOMPARE(analyzed.exitCode, 0);
        QStringList lines = analyzed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        // All three names agree up to the backslash; after it come a backslash, an n and a t,
        // which is also their sorted order.
        QCOMPARE(lines, QStringList({QStringLiteral("copyToTarget\taToB\tcon\\\\barra.txt"),
                                     QStringLiteral("copyToTarget\taToB\tcon\\nsalto.txt"),
                                     QStringLiteral("copyToTarget\taToB\tcon\\ttab.txt")}));
        const QStringList listed = cli({QStringLiteral("list")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The new job is the last line. Splitting at tabs still finds its name in field 1 because
        // the tab inside the name has been escaped.
        QCOMPARE(listed.last().split(QLatin1Char('\t')).value(1), QStringLiteral("Nombre\\tcon\\ntodo\\\\"));
        QVERIFY(cli({QStringLiteral("--help")}).out.contains(QStringLiteral("a tab \\t")));
    }

    // A run whose files could not all be written ends with 3 and names each
    // file with the system's reason, after the usual console lines.
    void aRunWithFailedFilesEndsWithThree()
    {
        TreeFixture a, b;
        // The one file without an obstacle: it must be copied although others fail.
        a.writeFile(QStringLiteral("bien.txt"), "ok", base);
        a.writeFile(QStringLiteral("ocupado.txt"), "no cabe", base);
        a.writeFile(QStringLiteral("conflicto.txt"), "A", base.addSecs(3600));
        // A folder stands where the file must go, holding only a name the
        // scan leaves out (with a file it would be a conflict of a file and a
        // folder): no rename can replace it, whatever rights the test runs
        // with.
        b.writeFile(QStringLiteral("ocupado.txt/.dentro"), "keep", base);
        // Differs from A's version and was changed at another time after base.
        b.writeFile(QStringLiteral("conflicto.txt"), "B edited", base.addSecs(7200));
        const qint64 id = add({QStringLiteral("Incompleto"), a.root(), b.root()});
        // Records base as the last synchronised state of the file. Both sides are later than that,
        // so both count as changed and the file becomes a conflict. The store is closed at the end
        // of the block, before the run opens it.
        try {
            JobStore store([dir = m_folders->dataFolder()] { return dir; });
            store.replaceSnapshotsForJob(id, {FileSnapshotsCompanion::row(id, QStringLiteral("conflicto.txt"), 1, base)});
        } catch (const StoreError& error) {
            QFAIL(qPrintable(error.message()));
        }
        const CliResult result = cli({QStringLiteral("run"), QString::number(id)});
        // Distinct from 1: the run went through, but not every file could be written.
        QCOMPARE(result.exitCode, 3);
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype summary = lines.indexOf(
            QStringLiteral("Resumen: 1 copiados, 0 actualizados, 0 borrados, 1 conflictos, 1 fallidos, 0 omitidos"));
        // Above 0 and not just found, because the line before the summary is read next.
        QVERIFY2(summary > 0, qPrintable(result.out));
        // A run with a file it could not write is no success: its last line
        // says so, the file's own line carries the reason, and the job is
        // stored as failed.
        QVERIFY2(lines[summary - 1].contains(QStringLiteral("[SYNC - ERROR] Respaldo finalizado con 1 archivos "
                                                            "fallidos u omitidos")),
                 qPrintable(lines[summary - 1]));
        QVERIFY(!result.out.contains(QStringLiteral("[SYNC - OK]")));
        const QString reason = QStringLiteral("En el destino hay una carpeta con contenido");
        // Searches only the lines before the summary; the same reason appears again after it and
        // would otherwise satisfy this check.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cbegin() + summary,
                             [&](const QString& line) {
                                 return line.contains(QStringLiteral("ocupado.txt")) && line.contains(reason);
                             }),
                 qPrintable(result.out));
        QCOMPARE(storedJob(id).status(), JobStatus::error);
        // The details follow the summary, indented, with failures before conflicts.
        QVERIFY2(lines.value(summary + 1).startsWith(QStringLiteral("  fallido: ocupado.txt: ") + reason),
                 qPrintable(result.out));
        // The job keeps the default rule, which does not settle this conflict; it is reported and
        // neither version is touched.
        QCOMPARE(lines.value(summary + 2), QStringLiteral("  conflicto: conflicto.txt: sin resolver; se dejan ambas versiones"));
        // The folder standing in the way keeps its content: the failed attempt must not have
        // removed anything.
        QCOMPARE(test::readTree(b.root()).value(QStringLiteral("ocupado.txt/.dentro")), QByteArray("keep"));
        QCOMPARE(test::readTree(b.root()).value(QStringLiteral("bien.txt")), QByteArray("ok"));
    }

    // A conflict the job's rule settles: A's version replaces B's, B's is kept
    // beside it, and the console, the summary and the report log say so.
    void aSettledConflictSaysWhereTheOtherVersionIs()
    {
        TreeFixture a, b;
        // A is edited one hour after base and B two hours after it, so B is the newer one. That A
        // wins below is due to the rule and not to the time.
        a.writeFile(QStringLiteral("plan.txt"), "A edited", base.addSecs(3600));
        b.writeFile(QStringLiteral("plan.txt"), "B edited, newer", base.addSecs(7200));
        const qint64 id = add({QStringLiteral("Regla"), a.root(), b.root()});
        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("conflictRule=overwriteAlways")}).exitCode,
                 0);
        // As a last synchronised state at base, this makes both edits count as changes since then,
        // so the rule has something to settle.
        try {
            JobStore store([dir = m_folders->dataFolder()] { return dir; });
            store.replaceSnapshotsForJob(id, {FileSnapshotsCompanion::row(id, QStringLiteral("plan.txt"), 1, base)});
        } catch (const StoreError& error) {
            QFAIL(qPrintable(error.message()));
        }
        const CliResult result = cli({QStringLiteral("run"), QString::number(id)});
        // A conflict that was settled is no failure, so the run ends with 0.
        QCOMPARE(result.exitCode, 0);

        const QMap<QString, QByteArray> target = test::readTree(b.root());
        // Two files: the winner under the old name and B's version beside it.
        QCOMPARE(target.size(), 2);
        QCOMPARE(target.value(QStringLiteral("plan.txt")), QByteArray("A edited"));
        // The map is sorted by name and holds two entries, so the kept copy is whichever of the
        // first and last is not plan.txt.
        const QString kept = target.firstKey() == QStringLiteral("plan.txt") ? target.lastKey() : target.firstKey();
        // The middle of the name varies from run to run; the fixed start and the extension at the
        // end are what can be checked.
        QVERIFY2(kept.startsWith(QStringLiteral("plan (conflicto ")) && kept.endsWith(QStringLiteral(").txt")),
                 qPrintable(kept));
        QCOMPARE(target.value(kept), QByteArray("B edited, newer"));
        // Built once and looked for in three places, so the console, the summary and the report
        // log must use the same words and the real name of the kept file.
        const QString outcome = QStringLiteral("plan.txt: gana la versión de A; la versión de B se conserva como ") + kept;
        QVERIFY2(result.out.contains(QStringLiteral("[CONFLICT - OK] Conflicto resuelto: ") + outcome),
                 qPrintable(result.out));
        // The winner replaced an existing file, so it counts as updated and not as copied.
        QVERIFY2(result.out.contains(QStringLiteral("Resumen: 0 copiados, 1 actualizados, 0 borrados, 1 conflictos, "
                                                    "0 fallidos, 0 omitidos\n  conflicto: ")
                                     + outcome),
                 qPrintable(result.out));
        QFile log(m_folders->reportLog());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Conflicto:     ") + outcome + QLatin1Char('\n')));
    }

    // One run per job across processes: while another process holds the
    // job, run says which one and changes nothing.
    void aSecondRunOfTheSameJobIsRefused()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 id = add({QStringLiteral("Uno a la vez"), a.root(), b.root()});
        // The test process takes the lock itself, so the process number that the refused command
        // must print is the test's own.
        platform::JobLock::Taken held = platform::JobLock::tryAcquire(m_folders->dataFolder(), id);
        QVERIFY(held.lock);
        const CliResult refused = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("proceso %1").arg(QCoreApplication::applicationPid())),
                 qPrintable(refused.err));
        // Refused means before any file is touched; the target is still empty.
        QVERIFY(test::readTree(b.root()).isEmpty());
        // Giving up the lock is all it takes for the same command to succeed.
        held.lock.reset();
        QCOMPARE(cli({QStringLiteral("run"), QString::number(id)}).exitCode, 0);
    }

    // While another process runs the job, its folders and its record stay:
    // the run's end would record the old pair's files for the new pair, or
    // fail on a job that is gone. Settings other than the folders may change.
    void aJobRunElsewhereKeepsItsFoldersAndRecord_data()
    {
        // For remove the field is empty, and the test uses that to tell the two commands apart.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("field");  // for set: the field assigned a new folder
        QTest::newRow("set source") << "set" << "sourcePath";
        QTest::newRow("set target") << "set" << "targetPath";
        QTest::newRow("remove") << "remove" << "";
    }

    void aJobRunElsewhereKeepsItsFoldersAndRecord()
    {
        QFETCH(QString, command);
        QFETCH(QString, field);
        TreeFixture a, b, other;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 id = add({QStringLiteral("En uso"), a.root(), b.root()});
        // A first run without a lock leaves one file in the job's record, so there is something
        // that a wrongly accepted command could lose.
        QCOMPARE(cli({QStringLiteral("run"), QString::number(id)}).exitCode, 0);
        const SyncJob before = storedJob(id);
        // Counts the recorded files at the moment of the call; it is used both before and after
        // the refused command.
        const auto snapshotBefore = [this, id] {
            JobStore store([dir = m_folders->dataFolder()] { return dir; });
            return store.getSnapshotsForJob(id).size();
        };
        QCOMPARE(snapshotBefore(), 1);

        // The same arguments are used twice, first under the lock and then without it, so the lock
        // is the only thing that can make the difference.
        QStringList arguments{command, QString::number(id)};
        if (!field.isEmpty())
            arguments.append(field + QLatin1Char('=') + other.root());
        platform::JobLock::Taken held = platform::JobLock::tryAcquire(m_folders->dataFolder(), id);
        QVERIFY(held.lock);
        const CliResult refused = cli(arguments);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("se está sincronizando en el proceso %1")
                                          .arg(QCoreApplication::applicationPid())),
                 qPrintable(refused.err));
        // Neither the job nor the record of its files may have changed, even in part.
        QCOMPARE(storedJob(id), before);
        QCOMPARE(snapshotBefore(), 1);
        // Still under the lock: a setting other than a folder is accepted. For remove there is
        // nothing comparable to try.
        if (!field.isEmpty())
            QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("name=Renombrado")}).exitCode, 0);

        held.lock.reset();
        QCOMPARE(cli(arguments).exitCode, 0);
        // A removed job is reported with id 0; otherwise the assigned field must now hold the new
        // folder.
        if (field.isEmpty())
            QCOMPARE(storedJob(id).id(), 0);
        else
            QCOMPARE(storedJob(id).toMap().value(field).toString(), other.root());
    }

    // Ctrl+C during the analysis or as the sync starts: the run stops, every
    // target file is absent or complete, the job is not left syncing, and the
    // exit status says so.
    // SIGTERM and SIGHUP (the terminal closed) are handled as Ctrl+C.
    void interruptStopsTheRun_data()
    {
        // The signal is sent once this text has appeared in the program's output, which places it
        // in a known phase.
        QTest::addColumn<QByteArray>("signalAfter");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("analysis") << QByteArray("[ANALYZE] Iniciando descubrimiento") << int(SIGINT);
        QTest::newRow("sync start") << QByteArray("[SYNC] Iniciando fase") << int(SIGINT);
        QTest::newRow("sync start, SIGTERM") << QByteArray("[SYNC] Iniciando fase") << int(SIGTERM);
        QTest::newRow("sync start, SIGHUP") << QByteArray("[SYNC] Iniciando fase") << int(SIGHUP);
    }

    // Starts a run, waits for the row's text, sends the signal, and then checks how the program
    // ended and what it left in the target and in the store.
    void interruptStopsTheRun()
    {
        QFETCH(QByteArray, signalAfter);
        QFETCH(int, signalNumber);
        TreeFixture a, b;
        // Four files of 12 MiB each, so a stop part of the way leaves a number of files that can
        // be told from a complete copy.
        for (int i = 0; i < 4; ++i)
            a.writeSizedFile(QStringLiteral("grande%1.bin").arg(i), 12 * 1024 * 1024, i, base);
        const qint64 id = add({QStringLiteral("Interrumpir"), a.root(), b.root()});
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Held before the engine starts, so the interrupt lands in the window
        // under test even where the copy would finish at once.
        environment.insert(QStringLiteral("CORVANE_CLI_HOLD_SYNC_START_MS"), QStringLiteral("3000"));
        process.setProcessEnvironment(environment);
        process.start(cliPath(), {QStringLiteral("run"), QString::number(id)});
        QByteArray out;
        // The macro evaluates the condition again and again, so each try appends the newest
        // output. Collecting it matters because the text may arrive in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains(signalAfter), 30000);
        ::kill(pid_t(process.processId()), signalNumber);
        QVERIFY(process.waitForFinished(60000));
        // A process killed by the signal would count as crashed; a normal exit shows that the
        // program handled the signal itself.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const auto target = test::readTree(b.root());
        const auto source = test::readTree(a.root());
        // Fewer files than in the source, so the signal really cut the run short and did not
        // arrive after the copy.
        QVERIFY(target.size() < source.size());
        // What did arrive must match its source byte for byte; a file cut off in the middle would
        // differ.
        for (auto it = target.cbegin(); it != target.cend(); ++it)
            QVERIFY2(it.value() == source.value(it.key()), qPrintable(it.key()));
        // The status goes back to idle; left as syncing, the job would look busy although no
        // process runs it.
        QCOMPARE(storedJob(id).status(), JobStatus::idle);
    }

    // Checks the removal twice, in the store and in the output of list.
    void removeDeletesTheJob()
    {
        const qint64 id = add({QStringLiteral("Quitar"), QStringLiteral("/s"), QStringLiteral("/d")});
        QCOMPARE(cli({QStringLiteral("remove"), QString::number(id)}).exitCode, 0);
        QCOMPARE(storedJob(id).id(), 0);
        QVERIFY(!cli({QStringLiteral("list")}).out.contains(QStringLiteral("Quitar")));
    }

    void helpPrintsTheUsage()
    {
        const CliResult result = cli({QStringLiteral("--help")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains(QStringLiteral("corvane-cli")));
        // Asking for help must not open the store, so a new data folder still has no database file
        // afterwards.
        QVERIFY(!QFile::exists(m_folders->dataFolder() + QStringLiteral("/corvane.sqlite")));
    }
};

// Creates an application object without a graphical interface, so the tests need no display; the
// event loop and the process number used above depend on it.
QTEST_GUILESS_MAIN(TestCorvaneCli)
#include "tst_corvane_cli.moc"
