#include "cli/CliRunner.h"

#include "cli/JobFieldAssignments.h"
#include "engine/ConflictOutcome.h"
#include "engine/DiagnosticLog.h"
#include "engine/EscapedText.h"
#include "engine/SyncEngine.h"
#include "platform/SystemPaths.h"
#include "platform/Terminal.h"
#include "state/ErrorText.h"
#include "state/SyncAppNotifier.h"
#include "state/TransferTexts.h"
#include "store/AppDatabase.h"
#include "store/StoreErrors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QSet>

namespace corvane::cli {

CliRunner::CliRunner(AppDatabase& database, QTextStream& out, QTextStream& err, bool progressBar)
    : m_database(database), m_out(out), m_err(err), m_progressBar(progressBar)
{
}

CliRunner::~CliRunner()
{
    delete m_notifier;
}

namespace {

// A name or path in the output scripts read back: a backslash is doubled
// too, so every field comes back unambiguously.
QString escapedField(const QString& text)
{
    return escapedText(text, Backslashes::escaped);
}

QCoro::Task<> holdFor(int milliseconds)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(milliseconds);
    co_await timer;
}

}  // namespace

SyncAppNotifier::Options CliRunner::notifierOptions()
{
    SyncAppNotifier::Options options{.startTriggers = false};
    // CORVANE_CLI_HOLD_SYNC_START_MS holds a sync between its first console
    // line and the engine's start, so the process tests can interrupt that
    // window on any machine, however fast it copies. Unset, nothing waits.
    bool valid = false;
    const int hold = qEnvironmentVariableIntValue("CORVANE_CLI_HOLD_SYNC_START_MS", &valid);
    if (valid && hold > 0)
        options.beforeEngineStart = [hold] { return holdFor(hold); };
    return options;
}

QCoro::Task<int> CliRunner::execute(CliCommand command)
{
    if (command.kind == CliCommand::Kind::help) {
        m_out << usageText();
        m_out.flush();
        co_return exitOk;
    }
    m_notifier = new SyncAppNotifier(m_database, notifierOptions());
    try {
        co_await m_notifier->initialized();
    } catch (...) {
        m_err << "corvane-cli: cannot open the job store: " << errorText(std::current_exception()) << Qt::endl;
        co_return exitFailed;
    }
    // What the start-up found (a run left unfinished by a process that
    // died) is worth telling; the connection lines are not.
    for (const QString& line : m_notifier->state().consoleLogs.oldestFirst()) {
        if (!line.startsWith(QLatin1String("[CONNECT]")))
            m_err << line << Qt::endl;
    }
    int status = exitOk;
    try {
        switch (command.kind) {
        case CliCommand::Kind::help: break;
        case CliCommand::Kind::list: status = co_await list(); break;
        case CliCommand::Kind::show: status = co_await show(command.jobId); break;
        case CliCommand::Kind::add: status = co_await add(command); break;
        case CliCommand::Kind::set: status = co_await set(command); break;
        case CliCommand::Kind::analyze: status = co_await analyze(command.jobId); break;
        case CliCommand::Kind::run: status = co_await run(command.jobId); break;
        case CliCommand::Kind::remove: status = co_await remove(command.jobId); break;
        }
    } catch (...) {
        clearProgress();
        m_err << "corvane-cli: " << errorText(std::current_exception()) << Qt::endl;
        status = exitFailed;
    }
    m_out.flush();
    m_err.flush();
    DiagnosticLog::flush();
    co_return status;
}

bool CliRunner::hasJob(qint64 jobId) const
{
    for (const SyncJob& job : m_notifier->state().jobs) {
        if (job.id() == jobId)
            return true;
    }
    return false;
}

int CliRunner::storeFailure(const std::exception_ptr& failure)
{
    m_err << "corvane-cli: " << errorText(failure) << Qt::endl;
    // A record the store refuses, or folders no job may have, is bad input;
    // anything else is a failure.
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidDataError&) {
        return exitUsage;
    } catch (const JobFoldersError&) {
        return exitUsage;
    } catch (...) {
        return exitFailed;
    }
}

int CliRunner::unknownJob(qint64 jobId)
{
    m_err << "corvane-cli: no job with id " << jobId << Qt::endl;
    return exitUsage;
}

QCoro::Task<int> CliRunner::list()
{
    for (const SyncJob& job : m_notifier->state().jobs) {
        m_out << job.id() << '\t' << escapedField(job.name()) << '\t' << valueName(job.status()) << '\t'
              << escapedField(job.sourcePath()) << '\t' << escapedField(job.targetPath()) << '\n';
    }
    co_return exitOk;
}

QCoro::Task<int> CliRunner::show(qint64 jobId)
{
    if (!hasJob(jobId))
        co_return unknownJob(jobId);
    for (const SyncJob& job : m_notifier->state().jobs) {
        if (job.id() != jobId)
            continue;
        const QVariantMap values = job.toMap();
        for (const QString& field : job.toMapKeys()) {
            const QVariant value = values.value(field);
            QString text;
            if (value.isNull())
                text = QStringLiteral("null");
            else if (field == QLatin1String("lastSyncTime"))
                text = job.lastSyncTime()->toString(Qt::ISODate);
            else if (value.typeId() == QMetaType::Bool)
                text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else
                text = value.toString();
            m_out << field << '=' << escapedField(text) << '\n';
        }
    }
    co_return exitOk;
}

QCoro::Task<int> CliRunner::add(CliCommand command)
{
    QSet<qint64> before;
    for (const SyncJob& job : m_notifier->state().jobs)
        before.insert(job.id());
    // As the new-job dialog builds it: one-way unless asked, the conflict rule
    // compareTimestamp, no schedule, the drive label only with the drive trigger.
    const SyncJobsCompanion companion = SyncJobsCompanion::insert(
        command.name, command.sourcePath, command.targetPath,
        command.twoWay ? SyncDirection::biDirectional : SyncDirection::oneWay, ConflictRule::compareTimestamp, false,
        command.usbLabel.has_value(), {}, OptionalField<std::optional<QString>>(command.usbLabel));
    std::exception_ptr failure;
    try {
        co_await m_notifier->createJob(companion);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return storeFailure(failure);
    for (const SyncJob& job : m_notifier->state().jobs) {
        if (!before.contains(job.id())) {
            m_out << job.id() << '\n';
            co_return exitOk;
        }
    }
    m_err << "corvane-cli: the new job was not found after storing it" << Qt::endl;
    co_return exitFailed;
}

QCoro::Task<int> CliRunner::set(CliCommand command)
{
    QString error;
    const std::optional<JobFieldAssignments> assignments = JobFieldAssignments::parse(command.assignments, &error);
    if (!assignments) {
        m_err << "corvane-cli: " << error << Qt::endl;
        co_return exitUsage;
    }
    if (!hasJob(command.jobId))
        co_return unknownJob(command.jobId);
    SyncJob current;
    for (const SyncJob& job : m_notifier->state().jobs) {
        if (job.id() == command.jobId)
            current = job;
    }
    const std::optional<SyncJob> edited = assignments->applyTo(current, &error);
    if (!edited) {
        m_err << "corvane-cli: " << error << Qt::endl;
        co_return exitUsage;
    }
    std::exception_ptr failure;
    try {
        co_await m_notifier->updateJob(*edited);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? storeFailure(failure) : exitOk;
}

QCoro::Task<int> CliRunner::analyze(qint64 jobId)
{
    if (!hasJob(jobId))
        co_return unknownJob(jobId);
    RunRequest request;
    request.jobId = jobId;
    request.origin = RunOrigin::cli;
    request.mode = RunMode::analyseOnly;
    const RunOutcome outcome = co_await m_notifier->run(std::move(request));
    if (outcome.ending != RunOutcome::Ending::analysed) {
        m_err << m_notifier->state().consoleLogs.newest() << Qt::endl;
        co_return exitFailed;
    }
    // Nothing to do is one line that scripts read, with the number of files
    // the analysis went through.
    if (outcome.analysis.plan.isEmpty())
        m_out << valueName(SyncAction::identical) << '\t' << valueName(TaskDirection::aToB) << '\t'
              << QStringLiteral("DUMMY_STATS_%1").arg(outcome.analysis.examinedFiles) << '\n';
    for (const SyncTaskPtr& task : outcome.analysis.plan)
        m_out << valueName(task->action) << '\t' << valueName(task->direction) << '\t' << escapedField(task->taskId)
              << '\n';
    co_return exitOk;
}

QCoro::Task<int> CliRunner::run(qint64 jobId)
{
    if (!hasJob(jobId))
        co_return unknownJob(jobId);
    m_notifier->selectJob(jobId);
    // The connection lines in reading order, then every new line as it comes.
    for (const QString& line : m_notifier->state().consoleLogs.newestFirst())
        m_out << line << '\n';
    m_out.flush();
    m_printedLines = m_notifier->state().consoleLogs.size();
    m_following = true;
    connect(m_notifier, &SyncAppNotifier::stateChanged, this, &CliRunner::followConsole);

    RunRequest request;
    request.jobId = jobId;
    request.origin = RunOrigin::cli;
    const RunOutcome outcome = co_await m_notifier->run(std::move(request));
    // A cancelled run's engine may still be removing the temporary file of
    // the copy it stopped: the process must not end before it has.
    while (SyncEngine::instance().isBusy())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    clearProgress();
    m_following = false;
    switch (outcome.ending) {
    case RunOutcome::Ending::upToDate:
        co_return exitOk;
    case RunOutcome::Ending::refused:
    case RunOutcome::Ending::failed:
        // Why, where a script that reads only the errors sees it too.
        if (!outcome.reason.isEmpty())
            m_err << "corvane-cli: " << outcome.reason << Qt::endl;
        co_return exitFailed;
    case RunOutcome::Ending::done:
    case RunOutcome::Ending::doneWithFailures:
        co_return printSummary(outcome.analysis.plan);
    default:
        co_return exitFailed;
    }
}

// After the console lines, what the run did; every file it could not handle
// with the system's reason. Exit 3 when there is any.
int CliRunner::printSummary(const SyncPlan& plan)
{
    int copied = 0, updated = 0, deleted = 0, attributes = 0, failed = 0, skipped = 0;
    QStringList conflicts, problems, warnings;
    for (const SyncTaskPtr& task : plan) {
        const QString reason = task->errorMessage.value_or(QString());
        switch (task->status) {
        case SyncStatus::completed:
            copied += task->action == SyncAction::copyToTarget ? 1 : 0;
            updated += task->action == SyncAction::updateInTarget ? 1 : 0;
            deleted += task->action == SyncAction::deleteInTarget ? 1 : 0;
            attributes += task->action == SyncAction::updateAttributes ? 1 : 0;
            break;
        case SyncStatus::failed:
            ++failed;
            problems.append(QStringLiteral("  fallido: %1: %2").arg(escapedField(task->taskId), escapedText(reason)));
            break;
        case SyncStatus::skippedLocked:
            ++skipped;
            problems.append(QStringLiteral("  omitido: %1: %2").arg(escapedField(task->taskId), escapedText(reason)));
            break;
        default:
            break;
        }
        // Settled or left alone: which version won, and where the other is.
        if (ConflictOutcome::isConflict(*task))
            conflicts.append(QStringLiteral("  conflicto: %1").arg(escapedField(ConflictOutcome::describe(*task))));
        if (task->warning)
            warnings.append(QStringLiteral("  aviso: %1").arg(escapedText(*task->warning)));
    }
    m_out << QStringLiteral("Resumen: %1 copiados, %2 actualizados, %3 borrados, %4 conflictos, %5 fallidos, "
                            "%6 omitidos")
                 .arg(copied)
                 .arg(updated)
                 .arg(deleted)
                 .arg(conflicts.size())
                 .arg(failed)
                 .arg(skipped);
    // Files whose content was in sync and only their rights, owner or ACLs
    // were set: named apart, only when there were any.
    if (attributes > 0)
        m_out << QStringLiteral(", %1 con atributos actualizados").arg(attributes);
    m_out << '\n';
    for (const QString& line : std::as_const(problems))
        m_out << line << '\n';
    for (const QString& line : std::as_const(conflicts))
        m_out << line << '\n';
    for (const QString& line : std::as_const(warnings))
        m_out << line << '\n';
    m_out.flush();
    return failed + skipped > 0 ? exitIncomplete : exitOk;
}

QCoro::Task<int> CliRunner::remove(qint64 jobId)
{
    if (!hasJob(jobId))
        co_return unknownJob(jobId);
    std::exception_ptr failure;
    try {
        co_await m_notifier->removeJob(jobId);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? storeFailure(failure) : exitOk;
}

bool CliRunner::interrupt()
{
    if (!m_notifier || !m_notifier->state().isSyncing)
        return false;
    // Cancels also a sync whose engine run does not exist yet; a run in its
    // finishing steps ignores it and ends as it would have.
    m_notifier->cancelSync();
    return true;
}

void CliRunner::followConsole(const SyncAppState& state)
{
    if (!m_following)
        return;
    const int count = state.consoleLogs.size();
    const bool printed = count > m_printedLines;
    if (printed) {
        clearProgress();
        for (const QString& line : state.consoleLogs.linesAfter(m_printedLines))
            m_out << line << '\n';
        m_out.flush();
    }
    m_printedLines = count;
    // An event's line comes in a state of its own, before the one with the
    // event's figures: that one is drawn too, whatever the throttle says.
    if (state.isSyncing)
        drawProgress(state, printed || m_redrawNext);
    m_redrawNext = printed;
}

void CliRunner::drawProgress(const SyncAppState& state, bool now)
{
    if (!m_progressBar)
        return;
    if (!now && m_progressShown && m_progressClock.isValid() && m_progressClock.elapsed() < 100)
        return;
    const QString line = progressLine(state, platform::standardOutputColumns().value_or(80));
    if (m_progressShown && line == m_progressLine)
        return;
    m_progressClock.start();
    m_out << '\r' << line << "\x1b[K";
    m_out.flush();
    m_progressShown = true;
    m_progressLine = line;
}

QString progressLine(const SyncAppState& state, int columns)
{
    constexpr int width = 30;
    const double percent = qBound(0.0, state.globalProgress, 100.0);
    const int filled = int(percent / 100.0 * width);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'))
        + QStringLiteral("] ") + QString::number(percent, 'f', 1).rightJustified(5) + QLatin1Char('%');
    const QString transfer = TransferTexts::transfer(state.byteProgress, state.isPaused);
    if (!transfer.isEmpty())
        line += QStringLiteral("  ") + transfer;
    line += QStringLiteral("  ") + QString::number(state.currentSpeed / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB/s");
    // A run with no bytes to copy has no transfer text to carry the pause.
    const QString paused = state.isPaused && transfer.isEmpty() ? TransferTexts::pausedNote() : QString();
    // A line as wide as the terminal would wrap, and the next redraw would
    // then start on the line below: the file name takes what is left.
    const int room = columns - 1 - int(line.size()) - int(paused.size()) - 2;
    if (room >= 8) {
        QString file = state.activeFile;
        if (file.size() > room)
            file = QStringLiteral("...") + file.right(room - 3);
        line += QStringLiteral("  ") + file;
    }
    return (line + paused).left(qMax(0, columns - 1));
}

void CliRunner::clearProgress()
{
    if (!m_progressShown)
        return;
    m_out << "\r\x1b[2K";
    m_out.flush();
    m_progressShown = false;
}

}  // namespace corvane::cli
