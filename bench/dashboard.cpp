// UI responsiveness through the real window: the dashboard is shown while a
// sync runs from its run button, and a 10 ms timer on the UI thread records
// how late each tick arrives. Then the progress console is given a log of
// 200,000 lines and scrolled through, painting each step, to time the
// frames. Usage:
//   bench_dashboard SOURCE TARGET STATE_DIR [CONSOLE_LINES]

#include "StallMeter.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "ui/dashboard/DashboardScreen.h"
#include "ui/dashboard/RunHeader.h"
#include "common/SilentSeams.h"
#include "ui/panels/ConsoleLineView.h"
#include "ui/panels/ProgressConsole.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ThemeStyle.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace corvane;

namespace {

using tools::NoDialogs;
using tools::NoPicker;


double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin<qsizetype>(values.size() - 1, qsizetype(p * values.size()))] / 1000.0;
}

QCoro::Task<int> syncThroughTheWindow(CorvaneApp* app, SyncAppNotifier* notifier, QString source, QString target)
{
    co_await notifier->initialized();
    co_await notifier->createJob(SyncJobsCompanion::insert(QStringLiteral("bench"), source, target,
                                                           SyncDirection::oneWay, ConflictRule::compareTimestamp,
                                                           false, false));
    notifier->selectJob(notifier->state().jobs.last().id());
    std::optional<RunOutcome> outcome;
    QObject::connect(notifier, &SyncAppNotifier::runEnded, notifier,
                     [&outcome](qint64, const RunOutcome& how) { outcome = how; });
    QElapsedTimer phase;
    phase.start();
    app->dashboard().header()->runButton()->click();
    while (!outcome)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    const bool done = outcome->ending == RunOutcome::Ending::done;
    std::printf("run from the button: %.2f s, outcome %s, console lines %d\n", phase.elapsed() / 1000.0,
                done ? "finished" : "failed", notifier->state().consoleLogs.size());
    co_return done ? 0 : 1;
}

QCoro::Task<> runAndQuit(CorvaneApp* app, SyncAppNotifier* notifier, QString source, QString target)
{
    const int status = co_await syncThroughTheWindow(app, notifier, source, target);
    QCoreApplication::exit(status);
}

// Gives the console `lines` lines and scrolls through them a page at a time
// and in small steps, painting every step; prints the frame times.
void scrollConsole(ProgressConsole& console, int lines)
{
    QStringList newestFirst;
    newestFirst.reserve(lines);
    // One line in ten is a failure with a long path and the system's reason:
    // wider than the console, so it is cut on every frame.
    const QString longFolder = QStringLiteral("departamento_contabilidad/ejercicio_fiscal/").repeated(6);
    for (int i = lines; i > 0; --i) {
        if (i % 10 == 0)
            newestFirst.append(QStringLiteral("[12:00:00] [SKIP - File Locked] %1archivo%2.dat: No space left on device")
                                   .arg(longFolder)
                                   .arg(i));
        else
            newestFirst.append(QStringLiteral("[12:00:00] [COPY - OK] Transferencia: carpeta%1/archivo%2.dat").arg(i % 97).arg(i));
    }
    SyncAppState state;
    state.isSyncing = true;
    state.consoleLogs = ConsoleLog::fromNewestFirst(newestFirst);

    QElapsedTimer clock;
    clock.start();
    console.showState(state);
    ConsoleLineView* view = console.lineView();
    view->viewport()->repaint();
    const double showMs = clock.nsecsElapsed() / 1e6;

    // One more line on top of the long log: what every state of a run costs.
    clock.restart();
    SyncAppState next = state;
    next.consoleLogs = state.consoleLogs.withNewLine(QStringLiteral("[12:00:01] [SYNC] una línea más"));
    console.showState(next);
    view->viewport()->repaint();
    const double addMs = clock.nsecsElapsed() / 1e6;

    QScrollBar* bar = view->verticalScrollBar();
    QList<qint64> frames;
    const int pageSteps = 400;
    for (int i = 0; i <= pageSteps; ++i) {
        clock.restart();
        bar->setValue(int(qint64(bar->maximum()) * i / pageSteps));
        view->viewport()->repaint();
        frames.append(clock.nsecsElapsed() / 1000);
    }
    for (int i = 0; i < 400; ++i) {
        clock.restart();
        bar->setValue(bar->value() - bar->singleStep() * 3);  // a wheel notch
        view->viewport()->repaint();
        frames.append(clock.nsecsElapsed() / 1000);
    }
    // With every line selected (Ctrl+A) the frames paint the selection too.
    view->selectAll();
    for (int i = 0; i <= 100; ++i) {
        clock.restart();
        bar->setValue(int(qint64(bar->maximum()) * i / 100));
        view->viewport()->repaint();
        frames.append(clock.nsecsElapsed() / 1000);
    }
    std::printf("console of %d lines: shown in %.1f ms, one more line %.2f ms; scrolling %lld frames: "
                "p50 %.2f ms  p99 %.2f ms  slowest %.2f ms (smooth: < 16 ms)\n",
                state.consoleLogs.size(), showMs, addMs, qlonglong(frames.size()), percentile(frames, 0.5),
                percentile(frames, 0.99), percentile(frames, 1.0));

    // Ctrl+C on every line, and "Copiar todo": one action each, not a frame.
    clock.restart();
    const qsizetype selectedChars = view->selectedRowsText().size();
    const double copySelectedMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const qsizetype allChars = view->allRowsText().size();
    const double copyAllMs = clock.nsecsElapsed() / 1e6;
    std::printf("copying the console: every line selected %.1f ms, all lines %.1f ms (%lld characters)\n",
                copySelectedMs, copyAllMs, qlonglong(std::max(selectedChars, allChars)));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET STATE_DIR [CONSOLE_LINES]\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString stateDir = QString::fromLocal8Bit(argv[3]);
    const int consoleLines = argc > 4 ? std::atoi(argv[4]) : 200000;

    fonts::loadBundledFonts();
    theme::applyDarkTheme(app);
    AppDatabase database([stateDir] { return stateDir; });
    int status = 0;
    {
        SyncAppNotifier notifier(database, SyncAppNotifier::Options{.startTriggers = false});
        NoDialogs dialogs;
        NoPicker picker;
        CorvaneApp shell(notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()}, [](int) {});
        shell.start();

        StallMeter meter;
        meter.phase = [&notifier] {
            const SyncAppState& s = notifier.state();
            return s.isAnalyzing ? QStringLiteral("analysing") : s.isSyncing ? QStringLiteral("syncing") : QStringLiteral("idle");
        };
        meter.start();
        QTimer::singleShot(0, &app, [&] { runAndQuit(&shell, &notifier, source, target); });
        status = app.exec();
        meter.ticker.stop();
        std::printf("UI timer during the run: %lld ticks, lateness p50 %.1f ms  p99 %.1f ms  longest stall %.1f ms "
                    "(goal < 50 ms)  longest UI-thread work between ticks %.1f ms\n",
                    qlonglong(meter.lateness.size()), meter.percentile(0.5), meter.percentile(0.99),
                    meter.percentile(1.0), meter.longestWorkUs / 1000.0);
        meter.printLongestStalls(5);

        scrollConsole(*shell.dashboard().progressConsole(), consoleLines);
        notifier.dispose();
    }
    return status;
}
