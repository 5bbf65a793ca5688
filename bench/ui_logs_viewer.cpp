// How the logs viewer opens a long report log: the time until the newest
// report is in view and the longest stall of a 10 ms timer on the UI thread
// meanwhile. Usage:
//   bench_ui_logs_viewer REPORTS [--peers]
// The log of REPORTS reports is written into a temporary HOME. With --peers,
// the same file is also read and decoded alone (the floor) and put into a
// QPlainTextEdit on the UI thread (the plain widget's way), for comparison.

#include "engine/SyncLogger.h"
#include "support/UserFolders.h"
#include "engine/SyncResult.h"
#include "ui/dialogs/LogsViewerDialog.h"
#include "ui/dialogs/ReportLogFile.h"
#include "ui/dialogs/TerminalTextView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace corvane;

namespace {

struct StallMeter {
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 worst = 0;
    QTimer timer;

    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (lastTick > 0)
                worst = std::max(worst, now - lastTick - 10000);
            lastTick = now;
        });
    }
    void start()
    {
        clock.start();
        lastTick = 0;
        worst = 0;
        timer.start();
    }
};

qint64 writeLog(int reports)
{
    const QString path = SyncLogger::reportLogPath();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    QByteArray chunk;
    for (int i = 0; i < reports; ++i) {
        const QDateTime begun = start.addSecs(qint64(i) * 600);
        chunk += (SyncResult{QStringLiteral("Trabajo %1").arg(i % 7), begun, begun.addSecs(95), 1000 + i % 50,
                             i % 3, qint64(i) * 4096, {}}
                      .toLogString()
                  + QLatin1Char('\n'))
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return file.size();
}

void waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

struct Opening {
    qint64 shownMs = 0;
    qint64 newestMs = 0;
    qint64 stallUs = 0;
    double uiThreadCpuMs = 0;  // everything the UI thread ran, the stall meter included
};

// Processor time of the calling thread: unlike the wall clock, it does not
// grow when other programs take the processors.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Opens the viewer and waits until the newest report is in view.
Opening measureOpening(StallMeter& meter)
{
    meter.start();
    settle(100);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuMs();
    auto* dialog = new LogsViewerDialog;
    dialog->show();
    waitUntil([dialog] { return !dialog->isLoading(); });
    Opening opening;
    opening.shownMs = clock.elapsed();
    TerminalTextView* view = dialog->view();
    waitUntil([dialog, view] {
        return !dialog->isScrolling() && view->lineCount() > 1 && view->lastVisibleLine() == view->lineCount() - 1;
    });
    opening.newestMs = clock.elapsed();
    opening.uiThreadCpuMs = threadCpuMs() - cpuBefore;
    settle(200);
    opening.stallUs = meter.worst;
    delete dialog;
    settle(100);
    return opening;
}

}  // namespace

int main(int argc, char** argv)
{
    const test::UserFolders home;
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s REPORTS [--peers]\n", argv[0]);
        return 2;
    }
    const int reports = QByteArray(argv[1]).toInt();
    const bool peers = argc > 2 && QByteArray(argv[2]) == "--peers";
    const qint64 bytes = writeLog(reports);
    std::printf("report log: %d reports, %.1f MiB\n", reports, bytes / 1048576.0);

    StallMeter meter;
    // The first opening also pays for what the program has done long before
    // in real use (fonts, style sheets, the worker threads); the next ones
    // show the viewer itself.
    QList<Opening> warm;
    for (int run = 0; run < 4; ++run) {
        const Opening opening = measureOpening(meter);
        std::printf("%s opening: text shown %lld ms, newest report in view %lld ms, longest UI stall %.1f ms,"
                    " UI thread busy %.0f ms in all\n",
                    run == 0 ? "cold" : "warm", qlonglong(opening.shownMs), qlonglong(opening.newestMs),
                    opening.stallUs / 1000.0, opening.uiThreadCpuMs);
        if (run > 0)
            warm.append(opening);
    }
    const auto median = [&warm](auto field) {
        QList<qint64> values;
        for (const Opening& o : warm)
            values.append(o.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const qint64 newestMs = median(&Opening::newestMs);
    const qint64 stallUs = median(&Opening::stallUs);
    std::printf("corvane viewer (median of warm openings): newest report in view %lld ms, longest UI stall %.1f ms\n",
                qlonglong(newestMs), stallUs / 1000.0);
    QElapsedTimer clock;
    int status = newestMs <= 1000 && stallUs <= 100000 ? 0 : 1;

    // The load-independent part: the processor time of the worker's job.
    clock.start();
    const std::clock_t cpuBefore = std::clock();
    const reportLogFile::Reading reading = reportLogFile::read(SyncLogger::reportLogPath());
    const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    std::printf("viewer's read + UTF-8 check + line index: %lld ms wall, %.0f ms processor (%lld lines)\n",
                qlonglong(clock.elapsed()), cpuMs, qlonglong(reading.lineStarts.size()));

    if (peers) {
        clock.start();
        QFile file(SyncLogger::reportLogPath());
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        const qint64 floorMs = clock.elapsed();
        std::printf("floor (read + decode only): %lld ms  -> viewer / floor %.2f\n", qlonglong(floorMs),
                    floorMs > 0 ? double(newestMs) / floorMs : 0.0);
        Q_UNUSED(text);

        meter.start();
        settle(100);
        clock.restart();
        QPlainTextEdit plain;
        plain.show();
        plain.setPlainText(text);
        plain.verticalScrollBar()->setValue(plain.verticalScrollBar()->maximum());
        settle(200);
        std::printf("QPlainTextEdit on the UI thread: %lld ms, longest UI stall %.1f ms\n",
                    qlonglong(clock.elapsed() - 200), meter.worst / 1000.0);
    }
    std::printf("goal: newest in view <= ~1000 ms and stall <= 100 ms: %s\n", status == 0 ? "met" : "NOT met");
    return status;
}
