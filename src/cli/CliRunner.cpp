#include "cli/CliRunner.h"

#include "cli/JobFieldAssignments.h"
#include "engine/DiagnosticLog.h"
#include "state/ErrorText.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "store/StoreErrors.h"

#include <QCoro/QCoroSignal>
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

QCoro::Task<int> CliRunner::execute(CliCommand command)
{
    if (command.kind == CliCommand::Kind::help) {
        m_out << usageText();
        m_out.flush();
        co_return exitOk;
    }
    m_notifier = new SyncAppNotifier(m_database, SyncAppNotifier::Options{.startTriggers = false});
    try {
        co_await m_notifier->initialized();
    } catch (...) {
        m_err << "corvane-cli: cannot open the job store: " << errorText(std::current_exception()) << Qt::endl;
        co_return exitFailed;
    }
    int status = exitOk;
    try {
        switch (command.kind) {
        case CliCommand::Kind::help: break;
        case CliCommand::Kind::list: status = co_await list(); break;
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
    // A record the store refuses is bad input; anything else is a failure.
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidDataError&) {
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
        m_out << job.id() << '\t' << job.name() << '\t' << valueName(job.status()) << '\t' << job.sourcePath()
              << '\t' << job.targetPath() << '\n';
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
    const SyncPlan plan = co_await m_notifier->runAnalysis(jobId);
    if (plan.isEmpty()) {
        // A successful analysis always yields at least the placeholder task.
        m_err << m_notifier->state().consoleLogs.newest() << Qt::endl;
        co_return exitFailed;
    }
    for (const SyncTaskPtr& task : plan)
        m_out << valueName(task->action) << '\t' << task->taskId << '\n';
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

    const SyncPlan plan = co_await m_notifier->runAnalysis(jobId);
    if (plan.isEmpty()) {
        m_following = false;
        co_return exitFailed;
    }
    const bool somethingChanged = std::any_of(plan.cbegin(), plan.cend(), [](const SyncTaskPtr& task) {
        return task->action != SyncAction::identical;
    });
    if (!somethingChanged) {
        m_following = false;
        co_return exitOk;
    }

    std::optional<SyncOutcome> outcome;
    const QMetaObject::Connection endWatch =
        connect(m_notifier, &SyncAppNotifier::syncEnded, this,
                [&outcome](qint64, SyncOutcome how) { outcome = how; });
    co_await m_notifier->runSync(jobId, plan);
    while (!outcome && m_notifier->state().isSyncing)
        co_await qCoro(m_notifier, &SyncAppNotifier::syncEnded);
    disconnect(endWatch);
    clearProgress();
    m_following = false;
    co_return outcome == SyncOutcome::finished ? exitOk : exitFailed;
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

void CliRunner::interrupt()
{
    if (m_notifier && m_notifier->state().isSyncing)
        m_notifier->cancelSync();
}

void CliRunner::followConsole(const SyncAppState& state)
{
    if (!m_following)
        return;
    const int count = state.consoleLogs.size();
    if (count > m_printedLines) {
        clearProgress();
        for (const QString& line : state.consoleLogs.linesAfter(m_printedLines))
            m_out << line << '\n';
        m_out.flush();
    }
    m_printedLines = count;
    if (state.isSyncing)
        drawProgress(state);
}

void CliRunner::drawProgress(const SyncAppState& state)
{
    if (!m_progressBar)
        return;
    if (m_progressShown && m_progressClock.isValid() && m_progressClock.elapsed() < 100)
        return;
    m_progressClock.start();
    constexpr int width = 30;
    const double percent = qBound(0.0, state.globalProgress, 100.0);
    const int filled = int(percent / 100.0 * width);
    QString file = state.activeFile;
    if (file.size() > 40)
        file = QStringLiteral("...") + file.right(37);
    m_err << '\r' << '[' << QString(filled, QLatin1Char('#')) << QString(width - filled, QLatin1Char('-')) << "] "
          << QString::number(percent, 'f', 1).rightJustified(5) << "%  "
          << QString::number(state.currentSpeed / 1024.0 / 1024.0, 'f', 2) << " MB/s  " << file.leftJustified(40)
          << (state.isPaused ? " (pausa)" : "");
    m_err.flush();
    m_progressShown = true;
}

void CliRunner::clearProgress()
{
    if (!m_progressShown)
        return;
    m_err << "\r\x1b[2K";
    m_err.flush();
    m_progressShown = false;
}

}  // namespace corvane::cli
