/*
 * Runs the desktop program inside a test, with a fixed clock and fake drives, idle time, network
 * events and mount table, over real files in a fixture folder. Parts holds what survives a
 * restart, the user folders, the file tree and the mounts; Program holds one start of the
 * application and is destroyed and rebuilt by restart(). Tests write files, add a job and call
 * runOnce, which goes through the program's scheduler or through corvane-cli. Results are read
 * back from the tree, the store, the console lines and the report log, the last two by taking a
 * mark before the run.
 */
#include "support/RunHarness.h"

#include "platform/Clock.h"
#include "platform/DriveList.h"
#include "platform/IdleTime.h"
#include "platform/MountedVolumes.h"
#include "platform/NetworkEvents.h"
#include "state/JobRun.h"
#include "state/ConsoleLog.h"
#include "state/RunScheduler.h"
#include "state/SampleJobs.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "store/JobStore.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"
#include "triggers/SyncScheduler.h"
#include "triggers/UsbDetector.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace corvane::test {

namespace {

// Limits both the wait for a run in the program and the wait for a corvane-cli process.
constexpr int runTimeoutMs = 30000;

// A clock that moves only when told: the schedules and the option sources
// stay quiet unless a test moves it.
class StillClock final : public Clock {
public:
    qint64 nowMs() const override { return m_ms; }

private:
    // Not on a multiple of five minutes: the sample job's "*/5 * * * *" stays quiet.
    qint64 m_ms = QDateTime(QDate(2026, 6, 1), QTime(10, 0, 30)).toMSecsSinceEpoch();
};

// Every poll finds no drives, even though the mount table of SetMounts lists one; the two sources
// are independent.
class NoDrives final : public platform::DriveList {
public:
    QList<platform::MountedDrive> currentDrives() const override { return {}; }
};

// Claims that idle time can be measured and is 0 ms, as if the user had just touched the keyboard,
// so an idle threshold above zero is not reached.
class NeverIdle final : public platform::IdleTime {
public:
    bool isAvailable() const override { return true; }
    std::optional<qint64> idleMs() override { return 0; }
};

// Remembers only whether it was started. The callback is dropped, so no network change is ever
// reported.
class NoNetworkNews final : public platform::NetworkEvents {
public:
    QString start(std::function<void()>) override
    {
        m_running = true;
        return QString();
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

private:
    bool m_running = false;
};

class SetMounts final : public platform::MountedVolumes {
public:
    // Read afresh at each mountedVolumes() call, so assigning to it changes what the next caller
    // sees.
    QList<platform::MountedVolume> now;
    QList<platform::MountedVolume> mountedVolumes() const override { return now; }
};

// Two names differ between the enums: watch becomes realTime, and schedule is reached through the
// default. cli would land there too, but runOnce handles it before calling this.
RunOrigin queueOrigin(Origin origin)
{
    switch (origin) {
    case Origin::drive:
        return RunOrigin::drive;
    case Origin::interval:
        return RunOrigin::interval;
    case Origin::network:
        return RunOrigin::network;
    case Origin::idle:
        return RunOrigin::idle;
    case Origin::appStart:
        return RunOrigin::appStart;
    case Origin::watch:
        return RunOrigin::realTime;
    case Origin::manual:
        return RunOrigin::manual;
    default:
        return RunOrigin::schedule;
    }
}

QString withoutTime(QString line)
{
    // Expects a bracketed stamp of eight characters and one more character after it: "[10:00:30]
    // Done" becomes "Done". Lines of another shape, or with nothing after the stamp, are kept
    // whole.
    if (line.startsWith(QLatin1Char('[')) && line.size() > 11 && line.at(9) == QLatin1Char(']'))
        line = line.mid(11);
    return line;
}

}  // namespace

QString nameOf(Origin origin)
{
    // Indexed by the enum's number, so the order must match Origin, and a value added there needs
    // its name at the same position here.
    static const char* const names[] = {"manual", "cli",      "schedule", "drive", "interval",
                                        "network", "idle", "appStart", "watch"};
    return QString::fromLatin1(names[int(origin)]);
}

// What lives as long as the harness, whatever program runs on it.
struct RunHarness::Parts {
    // Handed to every Program, so after a restart the new one opens the same data folder and finds
    // the jobs of the old one.
    UserFolders userFolders;
    TreeFixture root;
    SetMounts mounts;
    platform::MountedVolume system{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"),
                                   QStringLiteral("aaaa-root"), QString()};
    platform::MountedVolume drive;

    Parts()
    {
        // The folder comes first because the drive's mount point is its path. It is an ordinary
        // folder of the fixture that only the fake table presents as a mounted volume.
        root.makeDir(QStringLiteral("mnt"));
        drive = {root.path(QStringLiteral("mnt")), QStringLiteral("/"), QStringLiteral("/dev/sdz1"),
                 QStringLiteral("C0DE-7E57"), QStringLiteral("CVTEST")};
        mounts.now = {system, drive};
        platform::replaceMountedVolumes(&mounts);
    }
    // Takes back the pointer to mounts while it is still valid: members are destroyed only after
    // this body has run.
    ~Parts() { platform::replaceMountedVolumes(nullptr); }
};

// One start of the desktop program, its triggers on fakes.
struct RunHarness::Program {
    explicit Program(const UserFolders& folders)
        : scheduler(SyncScheduler::Seams{&clock, [](const QString&) {}}),
          usbDetector(&drives, 3600000),
          database([dir = folders.dataFolder()] { return dir; }),
          notifier(database, {.startTriggers = true,
                              .scheduler = &scheduler,
                              .usbDetector = &usbDetector,
                              .watcherQuietMs = 200,
                              .sampleJobs = driveLetterSampleJobs(),
                              .outsideChangeCheckMs = 0,
                              .runSources = {.clock = &clock, .idleTime = &idle, .networkEvents = &network}})
    {
        // The holder's console starts afresh at every selection: the lines
        // are kept here as they come, whatever is selected.
        seen = notifier.state().consoleLogs;
        // Picks up lines logged while the notifier was being constructed, before there was a
        // connection to hear of them.
        for (const QString& line : seen.oldestFirst())
            lines.append(withoutTime(line));
        QObject::connect(&notifier, &SyncAppNotifier::stateChanged, &notifier, [this](const SyncAppState& state) {
            const ConsoleLog& now = state.consoleLogs;
            // The state also changes for reasons other than the console; the same log at the same
            // length has nothing to add.
            if (now.continues(seen) && now.size() == seen.size())
                return;
            // With 5 lines seen and 8 in a log that continues them, only those after the fifth are
            // added; a log that started afresh is taken whole.
            for (const QString& line : now.continues(seen) ? now.linesAfter(seen.size()) : now.oldestFirst())
                lines.append(withoutTime(line));
            seen = now;
        });
        // Waited for after connecting, so that console lines logged during start-up are collected
        // too.
        QCoro::waitFor(notifier.initialized());
    }
    ~Program()
    {
        notifier.dispose();
        // What the holder asked of the store before it was disposed is
        // answered first (one store thread, in order), and may still go on
        // into the scheduler: it must find it alive.
        for (int i = 0; i < 3; ++i)
            QCoro::waitFor(database.getAllJobs());
        // Comes after the store's answers, as these may still hand work to the scheduler, and
        // before any member is destroyed.
        QCoro::waitFor(scheduler.shutdown());
        // A poll still reading the fake list must not outlive it.
        if (!QTest::qWaitFor([this] { return !usbDetector.isPolling(); }, 5000))
            qFatal("the drive detector's poll did not end");
    }

    // Declaration order matters from here on: members are built top to bottom and destroyed in
    // reverse. The fakes stand above the objects that keep their addresses, and the notifier,
    // which uses the database, scheduler and detector, goes before them.
    StillClock clock;
    SyncScheduler scheduler;
    NoDrives drives;
    UsbDetector usbDetector;
    NeverIdle idle;
    NoNetworkNews network;
    AppDatabase database;
    SyncAppNotifier notifier;
    // The log as of the last state change, kept to tell which lines are new at the next one.
    ConsoleLog seen;
    QStringList lines;  // every console line since the start, oldest first, without its time
};

RunHarness::RunHarness() : m_parts(std::make_unique<Parts>())
{
    // Needs m_parts complete: its constructor installs the fake mount table, which must be in
    // place before the program starts.
    m_program = std::make_unique<Program>(m_parts->userFolders);
}

// Defined here because unique_ptr needs the full definitions of Parts and Program to delete them,
// and the header's users do not have these.
RunHarness::~RunHarness() = default;

QString RunHarness::path(const QString& relative) const
{
    return m_parts->root.path(relative);
}

void RunHarness::write(const QString& folder, const Entries& entries)
{
    m_parts->root.makeDir(folder);
    // Two days old: an analysis never takes them for files still being written.
    const QDateTime written = QDateTime::currentDateTime().addDays(-2);
    for (const auto& [name, content] : entries) {
        // A name ending in a slash stands for a folder and its content is ignored: "docs/" makes
        // docs, while "docs/a.txt" is written as a file.
        if (name.endsWith(QLatin1Char('/')))
            m_parts->root.makeDir(folder + QLatin1Char('/') + name.chopped(1));
        else
            m_parts->root.writeFile(folder + QLatin1Char('/') + name, content, written);
    }
}

void RunHarness::writeLeftoverTemporary(const QString& relative, const QByteArray& content)
{
    m_parts->root.writeLeftoverTemporary(relative, content, QDateTime::currentDateTime().addDays(-2));
}

void RunHarness::remove(const QString& relative)
{
    const QString full = path(relative);
    // Folders go with all they contain. A path that does not exist falls to QFile::remove, whose
    // failure is ignored, so removing twice does no harm.
    if (QFileInfo(full).isDir())
        QDir(full).removeRecursively();
    else
        QFile::remove(full);
}

QMap<QString, QByteArray> RunHarness::tree(const QString& folder) const
{
    // A missing folder, or a file of that name, gives an empty map and readTree is not called.
    return QFileInfo(path(folder)).isDir() ? readTree(path(folder)) : QMap<QString, QByteArray>();
}

bool RunHarness::exists(const QString& relative) const
{
    return QFileInfo::exists(path(relative));
}

QString RunHarness::driveMountPoint() const
{
    return m_parts->drive.mountPoint;
}

void RunHarness::unmountDrive()
{
    // Leaves only the system volume in the table, then empties the mount folder by deleting and
    // remaking it. The drive's record in Parts stays, so driveMountPoint() still answers.
    m_parts->mounts.now = {m_parts->system};
    QDir(driveMountPoint()).removeRecursively();
    m_parts->root.makeDir(QStringLiteral("mnt"));
}

SyncAppNotifier& RunHarness::program()
{
    // The reference is good only until restart(), which destroys the notifier; ask again
    // afterwards.
    return m_program->notifier;
}

AppDatabase& RunHarness::store()
{
    return m_program->database;
}

void RunHarness::restart(const std::function<void()>& whileStopped)
{
    // The old program must be wholly gone before the callback runs, so the callback sees its final
    // files. program(), store() and the console functions must not be used inside it, as m_program
    // is null then.
    m_program.reset();
    if (whileStopped)
        whileStopped();
    // The new program collects its console lines from zero, so a consoleMark() taken before the
    // restart no longer applies.
    m_program = std::make_unique<Program>(m_parts->userFolders);
}

qint64 RunHarness::addJob(const QString& name, const QString& source, const QString& target)
{
    SyncJobsCompanion companion = SyncJobsCompanion::insert(name, path(source), path(target), SyncDirection::oneWay,
                                                            ConflictRule::compareTimestamp, false, false);
    companion.propagateDeletions = true;
    QCoro::waitFor(program().createJob(companion));
    const QList<SyncJob>& jobs = program().state().jobs;
    // The new id is found by name, and the first match wins, so a test needs a different name for
    // each job. 0 means no job of that name turned up.
    const auto added = std::find_if(jobs.cbegin(), jobs.cend(), [&name](const SyncJob& job) { return job.name() == name; });
    return added == jobs.cend() ? 0 : added->id();
}

SyncJob RunHarness::job(qint64 id)
{
    // An unknown id gives a default-constructed SyncJob instead of an error.
    return QCoro::waitFor(store().getJob(id)).value_or(SyncJob());
}

void RunHarness::storeJob(const SyncJob& job)
{
    // Writes through a second JobStore on the same data folder and not through the notifier, so
    // the running program sees a change made behind its back.
    JobStore other([dir = m_parts->userFolders.dataFolder()] { return dir; });
    if (!other.updateJob(job))
        qFatal("job %lld is not in the store", job.id());
}

QStringList RunHarness::snapshotPaths(qint64 id)
{
    QStringList paths;
    for (const FileSnapshot& row : QCoro::waitFor(store().getSnapshotsForJob(id)))
        paths.append(row.relativePath);
    // Sorted so that tests can compare against a fixed list whatever order the rows come in.
    paths.sort();
    return paths;
}

// For a run in the program, 0 says only that it ended in time, not that it succeeded, and -1 that
// it did not end. For cli the result is the process's exit code.
int RunHarness::runOnce(Origin origin, qint64 jobId, const QStringList& paths, const std::function<void()>& afterAnalysis)
{
    // The command line path leaves here, so paths and afterAnalysis have no effect on it.
    if (origin == Origin::cli)
        return runCli({QStringLiteral("run"), QString::number(jobId)});
    SyncAppNotifier& notifier = program();
    // The dashboard runs the selected job; the selection is put back after.
    const qint64 selected = notifier.state().activeJob ? notifier.state().activeJob->id() : 0;
    if (origin == Origin::manual)
        notifier.selectJob(jobId);

    // Once the run has its plan, before it takes the job's lock: the moment
    // to step in.
    QMetaObject::Connection watching;
    if (afterAnalysis) {
        // Shared by both lambdas, so the callback fires once per runOnce, even if several runs
        // start or one enters the locking phase again.
        auto called = std::make_shared<bool>(false);
        // Connected before the request is made, so the start of the run cannot be missed.
        watching = QObject::connect(&notifier.runScheduler(), &RunScheduler::runStarted, &notifier,
                                    [called, afterAnalysis](JobRun* run) {
                                        QObject::connect(run, &JobRun::phaseChanged, run,
                                                         [called, afterAnalysis](JobRun::Phase phase) {
                                                             // The flag is set before the call: should the
                                                             // callback turn the event loop and another locking
                                                             // phase arrive, it is not entered twice.
                                                             if (phase == JobRun::Phase::locking && !*called) {
                                                                 *called = true;
                                                                 afterAnalysis();
                                                             }
                                                         });
                                    });
    }
    RunRequest request;
    request.jobId = jobId;
    request.origin = queueOrigin(origin);
    if (origin == Origin::watch)
        request.paths = paths;
    // The drive is given with a trailing slash, so a mount point ending in /mnt is passed as
    // /mnt/.
    if (origin == Origin::drive)
        request.drivePath = driveMountPoint() + QLatin1Char('/');
    notifier.runScheduler().request(request);
    const bool ended = QTest::qWaitFor(
        [&notifier, jobId] {
            // All three must hold: no run of any job left in the scheduler, none held for this job
            // by the notifier, and the published state no longer syncing.
            return !notifier.runScheduler().hasRunsUnderWay() && !notifier.hasRunFor(jobId) && !notifier.state().isSyncing;
        },
        runTimeoutMs);
    // Keeps this call's callback from firing in a later run. Without a callback the connection is
    // empty and this does nothing.
    QObject::disconnect(watching);
    // The earlier selection may have been deleted while the run was on, so it is looked up before
    // being selected again.
    if (origin == Origin::manual && selected != 0 && notifier.findJob(selected))
        notifier.selectJob(selected);
    return ended ? 0 : -1;
}

int RunHarness::runCli(const QStringList& arguments)
{
    // corvane-cli sees the mount table the program under test sees.
    const QString table = m_parts->root.path(QStringLiteral(".mounts"));
    {
        // The file lives in its own block so that it is flushed and closed before the process
        // starts reading it.
        QFile file(table);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the mount table for corvane-cli");
        for (const platform::MountedVolume& mount : std::as_const(m_parts->mounts.now)) {
            // One line per volume with five fields split by tabs; an empty label still leaves its
            // tab, so the system volume's line ends in one.
            file.write(QStringList{mount.mountPoint, mount.volumeRoot, mount.device, mount.uuid, mount.label}
                           .join(QLatin1Char('\t'))
                           .toUtf8()
                       + '\n');
        }
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_CLI_MOUNT_TABLE"), table);
    process.setProcessEnvironment(environment);
    // CORVANE_BIN_DIR must name the build folder; when it is unset the path starts at /src and the
    // program is not found.
    process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/cli/corvane-cli"), arguments);
    // Also false when the process could not start, so -1 covers that, a time-out and, below, a
    // crash. The wait blocks without turning this thread's event loop, and output is not collected
    // on this path.
    if (!process.waitForFinished(runTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // Adds up over calls, with all of a call's standard output before its error output, not in the
    // order they were written.
    m_cliOutput += QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int RunHarness::consoleMark() const
{
    return int(m_program->lines.size());
}

QStringList RunHarness::consoleSince(int mark) const
{
    // A mark is a count of lines, so with a mark of 5 the first line returned is the sixth;
    // nothing new gives an empty list.
    return m_program->lines.mid(mark);
}

qint64 RunHarness::reportMark() const
{
    // The mark is a size in bytes, and 0 while the log does not exist yet, so the first report is
    // then read from its start.
    return QFileInfo(m_parts->userFolders.reportLog()).size();
}

QList<QMap<QString, QString>> RunHarness::reportsSince(qint64 mark) const
{
    QFile log(m_parts->userFolders.reportLog());
    // Seeks in bytes, before decoding, because the mark counts bytes and accented letters take
    // more than one in UTF-8.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(mark))
        return {};
    QList<QMap<QString, QString>> blocks;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        // Only the first colon splits, so a value may contain more: "x: 10:00:30" gives label "x"
        // and value "10:00:30". Lines without a colon are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString label = line.left(colon).trimmed();
        // The title line opens a new block. The isEmpty() check opens one for lines that come
        // before any title, since last() needs a non-empty list.
        if (label == QStringLiteral("REPORTE DE SINCRONIZACIÓN") || blocks.isEmpty())
            blocks.append(QMap<QString, QString>());
        // A label repeated within one report keeps its last value, as insert() replaces the
        // earlier one.
        blocks.last().insert(label, line.mid(colon + 1).trimmed());
    }
    return blocks;
}

}  // namespace corvane::test
