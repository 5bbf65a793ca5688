/*
 * Checks the text block a SyncResult turns into and the way SyncLogger appends such blocks to a
 * log file under the user's documents folder. Formatting tests build a result from a fixed start
 * time and compare the text or its lines by index. Writing tests run the coroutine to its end
 * inside a stdout capture, then inspect the file or the returned error string. They rely on the
 * per-test home folder set up beforehand, since the log path is derived from the environment.
 */
#include "engine/SyncLogger.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace corvane;

namespace {

// Two minutes before midnight at a month's end, so a run of 125.7 s must roll over the day and the
// month: it ends on 2025-02-01 at 00:00:06.
const QDateTime start(QDate(2025, 1, 31), QTime(23, 58, 1));

SyncResult result(const QString& name, qint64 durationMs, qint64 bytes, int ok = 3, int failed = 1)
{
    return SyncResult{name, start, start.addMSecs(durationMs), ok, failed, bytes, {}};
}

// A file that cannot be opened reads as empty, so callers need a non-empty expectation to notice a
// missing one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `work` with the process's standard output going to a file, and
// returns what was written.
template <typename Work>
QByteArray captureStdout(Work work)
{
    QTemporaryFile capture;
    if (!capture.open())
        qFatal("cannot create a capture file");
    // Text already buffered must reach the real output first, or it would land in the capture.
    std::fflush(stdout);
    // Keeps the original output reachable, because dup2 is about to replace the descriptor it sits
    // on.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    work();
    // Pushes out what the work left in the stdio buffer while the descriptor still points at the
    // capture; after the restore it would go to the real output and be missed.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Reads through a second handle, which starts at the beginning of the file, and does so before
    // the temporary file is removed on return.
    return readAll(capture.fileName());
}

}  // namespace

class SyncLoggerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void blockIsExact();
    void durationAndVolume_data();
    void durationAndVolume();
    void firstReportCreatesTheFolderAndBlocksAppend();
    void unwritableFolderIsReportedNotThrown();
    void namesCannotForgeReportLines_data();
    void namesCannotForgeReportLines();

private:
    // Owns the current test's home folder; replacing the pointer deletes the previous folder with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_home;
};

// Qt Test calls this before each test function and each data row, so no log survives from one case
// to the next.
void SyncLoggerTest::init()
{
    // The documents folder follows HOME; nothing of the real user is touched.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", QFile::encodeName(m_home->path()));
    // On Linux, Qt looks for user-dirs.dirs under this folder, so an inherited value could point
    // the documents folder away from the temporary home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/.config")));
}

void SyncLoggerTest::blockIsExact()
{
    // 125700 ms is cut to 125 whole seconds, hence 2m 5s, and 1610612736 bytes divided by 2^30
    // gives exactly 1.5.
    const QString text = result(QStringLiteral("Copia Diaria — Señales"), 125700, 1610612736, 1200, 3).toLogString();
    const QString rule(53, QLatin1Char('='));
    QCOMPARE(text, rule + QStringLiteral("\n"
                                         "REPORTE DE SINCRONIZACIÓN: Copia Diaria — Señales\n")
                       + rule + QStringLiteral("\n"
                                               "Inicio:        2025-01-31 23:58:01\n"
                                               "Fin:           2025-02-01 00:00:06\n"
                                               "Duración:      2m 5s\n"
                                               "Archivos OK:   1200\n"
                                               "Archivos Fallo:3\n"
                                               "Volumen Total: 1.5000 GB\n")
                       + rule + QLatin1Char('\n'));
}

void SyncLoggerTest::durationAndVolume_data()
{
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("durationLine");
    QTest::addColumn<QString>("volumeLine");

    QTest::newRow("125.7 s, 1.5 GiB") << qint64(125700) << qint64(1610612736) << QStringLiteral("Duración:      2m 5s")
                                      << QStringLiteral("Volumen Total: 1.5000 GB");
    // The fraction of a second is dropped, not rounded: 59.9 s stays at 59s and never becomes a
    // full minute.
    QTest::newRow("59.9 s, nothing copied") << qint64(59900) << qint64(0) << QStringLiteral("Duración:      0m 59s")
                                            << QStringLiteral("Volumen Total: 0.0000 GB");
    // Minutes are not carried into hours, so 3600 s reads 60m 0s. A single byte is too little to
    // show in four decimals.
    QTest::newRow("one hour") << qint64(3600000) << qint64(1) << QStringLiteral("Duración:      60m 0s")
                              << QStringLiteral("Volumen Total: 0.0000 GB");
    // 0.00005 GiB rounds up in the fourth decimal.
    QTest::newRow("rounding") << qint64(0) << qint64(53688) << QStringLiteral("Duración:      0m 0s")
                              << QStringLiteral("Volumen Total: 0.0001 GB");
}

void SyncLoggerTest::durationAndVolume()
{
    QFETCH(qint64, durationMs);
    QFETCH(qint64, bytes);
    QFETCH(QString, durationLine);
    QFETCH(QString, volumeLine);

    const QStringList lines = result(QStringLiteral("j"), durationMs, bytes).toLogString().split(QLatin1Char('\n'));
    // The fixed count makes the indexes below dependable: 0 to 2 are the framed title, 3 to 8 the
    // figures, 9 the closing rule and 10 the empty piece after the last line feed.
    QCOMPARE(lines.size(), 11);  // ten lines and the final line feed
    QCOMPARE(lines[5], durationLine);
    QCOMPARE(lines[8], volumeLine);
    QCOMPARE(lines[10], QString());
}

void SyncLoggerTest::firstReportCreatesTheFolderAndBlocksAppend()
{
    const QString folder = m_home->path() + QStringLiteral("/Documents/Corvane");
    // Guards the premise of the test: the folder has to come from the first write, not from the
    // setup.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(SyncLogger::reportLogPath(), folder + QStringLiteral("/sync_history.log"));

    const SyncResult first = result(QStringLiteral("Núcleo Año"), 1000, 10);
    const SyncResult second = result(QStringLiteral("segundo"), 2000, 20);
    // Each waitFor returns only once its write has finished, so the second block cannot overtake
    // the first and the file order is fixed.
    QByteArray printed = captureStdout([&] {
        QCoro::waitFor(SyncLogger::writeSyncResult(first));
        QCoro::waitFor(SyncLogger::writeSyncResult(second));
    });

    QVERIFY(printed.isEmpty());
    // The writer adds one line feed to each block, which already ends in one, so a blank line
    // follows every report.
    const QByteArray expected = (first.toLogString() + QLatin1Char('\n') + second.toLogString() + QLatin1Char('\n'))
                                    .toUtf8();
    const QByteArray written = readAll(SyncLogger::reportLogPath());
    QCOMPARE(written, expected);
    // Spells out the UTF-8 bytes to pin the encoding on disk. The literal is split before "cleo"
    // because a hex escape takes in every hex digit that follows, and "c" is one.
    QVERIFY(written.contains("REPORTE DE SINCRONIZACI\xc3\x93N: N\xc3\xba" "cleo A\xc3\xb1o\n"));
}

void SyncLoggerTest::unwritableFolderIsReportedNotThrown()
{
    // A file where the "Corvane" folder should be: the folder cannot exist.
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("Documents")));
    QFile blocker(m_home->path() + QStringLiteral("/Documents/Corvane"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    bool completed = false;
    QString error;
    const QByteArray printed = captureStdout([&] {
        // The failure comes back as the task's result, so an exception leaving the coroutine would
        // keep the flag below from being set.
        error = QCoro::waitFor(SyncLogger::writeSyncResult(result(QStringLiteral("x"), 0, 0)));
        completed = true;
    });

    // The run says it in its console (SyncLogger::failureLine), not here.
    QVERIFY(completed);
    QVERIFY(printed.isEmpty());
    QVERIFY2(error.startsWith(QStringLiteral("FileSystemException: ")), qPrintable(error));
    QVERIFY(error.contains(m_home->path() + QStringLiteral("/Documents/Corvane")));
    QCOMPARE(SyncLogger::failureLine(error), QStringLiteral("Error al escribir el log de sincronización: ") + error);
}

void SyncLoggerTest::namesCannotForgeReportLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Written raw, this name would add a second "Fin:" line with a false end time; escaped, the
    // line feed shows as a backslash and an "n" within the title line.
    QTest::newRow("line feed") << QStringLiteral("Diario\nFin:           2099-01-01 00:00:00")
                               << QStringLiteral("Diario\\nFin:           2099-01-01 00:00:00");
    QTest::newRow("carriage return") << QStringLiteral("a\r\nArchivos Fallo:0") << QStringLiteral("a\\r\\nArchivos Fallo:0");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b\u0085c") << QStringLiteral("a\\u2028b\\x85c");
    QTest::newRow("terminal escape") << QStringLiteral("a\x1b[2Jb\x7f") << QStringLiteral("a\\x1B[2Jb\\x7F");
    // Backslashes already in a name are not doubled, so Windows paths stay readable.
    QTest::newRow("a backslash is kept") << QStringLiteral("C:\\Datos\\nuevo") << QStringLiteral("C:\\Datos\\nuevo");
}

void SyncLoggerTest::namesCannotForgeReportLines()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    SyncResult forged = result(name, 1000, 0);
    // The same name goes through all three places where free text enters the block: title,
    // conflict and warning.
    forged.conflicts = {name};
    forged.warnings = {name};

    const QStringList lines = forged.toLogString().split(QLatin1Char('\n'));
    // A line break left raw in any of the three would raise this count. The two extra lines sit at
    // 9 and 10, between the volume and the closing rule.
    QCOMPARE(lines.size(), 13);  // ten lines, a conflict, a warning and the final line feed
    QCOMPARE(lines[1], QStringLiteral("REPORTE DE SINCRONIZACIÓN: ") + shown);
    QCOMPARE(lines[9], QStringLiteral("Conflicto:     ") + shown);
    QCOMPARE(lines[10], QStringLiteral("Aviso:         ") + shown);
    for (const QString& line : lines) {
        // Covers the whole block, whatever the data row: no control characters below 0x20, none
        // from 0x7F to 0x9F, and no U+2028.
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c != QChar(0x2028) && (c.unicode() < 0x7F || c.unicode() > 0x9F),
                     qPrintable(line));
    }
}

// Supplies a QCoreApplication without a GUI, which gives waitFor an event loop to run; the moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SyncLoggerTest)
#include "tst_sync_logger.moc"
