#pragma once

#include "cli/CliCommand.h"
#include "state/SyncAppNotifier.h"
#include "state/SyncAppState.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QTextStream>

namespace corvane {
class AppDatabase;
class SyncAppNotifier;
}

namespace corvane::cli {

// 3: the run ended, but some files failed or were skipped; the summary names them.
enum ExitStatus { exitOk = 0, exitFailed = 1, exitUsage = 2, exitIncomplete = 3 };

// The progress bar of a run for a terminal `columns` wide: the bar, the
// percentage, the bytes with the time left, the speed and as much of the
// file's path as fits, never wider than `columns` - 1 (a full-width line
// would wrap and break the next redraw in place).
QString progressLine(const SyncAppState& state, int columns);

// Carries out one parsed command over the same store, state holder and engine
// as the desktop program, without the automation triggers. Outputs are
// stable, for scripts: results on `out`, messages on `err`. With
// `progressBar` (`out` is a terminal) a run also draws a one-line bar on
// `out`, redrawn in place and cleared before each console line and before
// the summary.
class CliRunner : public QObject {
    Q_OBJECT
public:
    CliRunner(AppDatabase& database, QTextStream& out, QTextStream& err, bool progressBar);
    ~CliRunner() override;

    QCoro::Task<int> execute(CliCommand command);

    // Ctrl+C. A sync under way (or about to start) is cancelled and the run
    // command then ends with 1; false when no sync is there to cancel: the
    // caller may then end the program at once (with 1), as nothing else it
    // does can be left half-done.
    bool interrupt();

private:
    static SyncAppNotifier::Options notifierOptions();
    QCoro::Task<int> list();
    QCoro::Task<int> show(qint64 jobId);
    QCoro::Task<int> add(CliCommand command);
    QCoro::Task<int> set(CliCommand command);
    QCoro::Task<int> analyze(qint64 jobId);
    QCoro::Task<int> run(qint64 jobId);
    QCoro::Task<int> remove(qint64 jobId);

    bool hasJob(qint64 jobId) const;
    int unknownJob(qint64 jobId);
    int storeFailure(const std::exception_ptr& failure);
    int printSummary(const SyncPlan& plan);
    void followConsole(const SyncAppState& state);
    // At most ten times a second, unless `now`.
    void drawProgress(const SyncAppState& state, bool now);
    void clearProgress();

    AppDatabase& m_database;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_progressBar;
    SyncAppNotifier* m_notifier = nullptr;
    int m_printedLines = 0;
    bool m_following = false;
    bool m_progressShown = false;
    bool m_redrawNext = false;
    QString m_progressLine;  // as last drawn
    QElapsedTimer m_progressClock;
};

}  // namespace corvane::cli
