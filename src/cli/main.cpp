#include "cli/CliCommand.h"
#include "cli/CliRunner.h"
#include "engine/DiagnosticLog.h"
#include "engine/SyncEngine.h"
#include "platform/MountedVolumes.h"
#include "platform/Terminal.h"
#include "platform/TerminationRequests.h"
#include "store/DatabaseProvider.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class FixedMountTable final : public corvane::platform::MountedVolumes {
public:
    QList<corvane::platform::MountedVolume> mounts;
    QList<corvane::platform::MountedVolume> mountedVolumes() const override { return mounts; }
};

QCoro::Task<> executeAndQuit(corvane::cli::CliRunner* runner, corvane::cli::CliCommand command)
{
    const int status = co_await runner->execute(command);
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString error;
    const std::optional<corvane::cli::CliCommand> command =
        corvane::cli::CliCommand::parse(app.arguments().mid(1), &error);
    if (!command) {
        err << "corvane-cli: " << error << "\n\n" << corvane::cli::usageText();
        return corvane::cli::exitUsage;
    }

    // For the benchmarks only (bench/cli.sh): replaces the 100 ms spacing of
    // worker starts so that its share of a run can be measured.
    bool spacingGiven = false;
    const int spacingMs = qEnvironmentVariableIntValue("CORVANE_WORKER_START_SPACING_MS", &spacingGiven);
    if (spacingGiven && spacingMs >= 0) {
        corvane::SyncEngine::Seams seams = corvane::SyncEngine::instance().seams();
        seams.workerStartSpacing = std::chrono::milliseconds(spacingMs);
        corvane::SyncEngine::instance().setSeams(seams);
    }

    // For the tests only (tests/support/RunHarness): the mount table this
    // process sees, as the desktop program under test sees it. A file of
    // tab-separated lines: mount point, volume root, device, UUID, label.
    static FixedMountTable mountTable;
    const QString mountTableFile = qEnvironmentVariable("CORVANE_CLI_MOUNT_TABLE");
    if (!mountTableFile.isEmpty()) {
        QFile file(mountTableFile);
        if (!file.open(QIODevice::ReadOnly)) {
            err << "corvane-cli: cannot read " << mountTableFile << Qt::endl;
            return corvane::cli::exitFailed;
        }
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 5)
                mountTable.mounts.append({fields[0], fields[1], fields[2], fields[3], fields[4]});
        }
        corvane::platform::replaceMountedVolumes(&mountTable);
    }

    // The bar is redrawn in place between the console lines, on their stream:
    // only a terminal shows it; a pipe or a file gets the lines alone.
    corvane::cli::CliRunner runner(corvane::databaseProvider(), out, err,
                                   corvane::platform::standardOutputIsTerminal());

    // Ctrl+C, SIGTERM or SIGHUP (the terminal closed) during a run cancels
    // it cleanly: the job goes back to idle and no half-copied file is left
    // behind; at any other moment the command ends at once. Either way the
    // exit status is 1.
    using corvane::platform::TerminationRequests;
    TerminationRequests termination({TerminationRequests::Kind::interrupt, TerminationRequests::Kind::terminate,
                                     TerminationRequests::Kind::hangUp});
    QObject::connect(&termination, &TerminationRequests::requested, &app, [&runner] {
        // Outside a sync (an analysis, a listing, a store write) nothing is
        // left half-done by ending here: the analysis writes nothing and
        // the store finishes what was issued before it closes.
        if (!runner.interrupt()) {
            QTextStream(stderr) << "corvane-cli: interrumpido" << Qt::endl;
            QCoreApplication::exit(corvane::cli::exitFailed);
        }
    });

    QTimer::singleShot(0, &app, [&runner, command] { executeAndQuit(&runner, *command); });
    const int status = app.exec();
    corvane::disposeDatabaseProvider();
    // Everything that must reach the disk is there now: the store is closed,
    // the diagnostic lines and the output are flushed below. What is left is
    // memory, which the system takes back at once, where freeing the plan
    // and the state of a run of 100,000 files piece by piece took 40 ms.
    out.flush();
    err.flush();
    corvane::DiagnosticLog::flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
