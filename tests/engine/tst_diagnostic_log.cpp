/*
 * Checks the diagnostic log through its static calls: the mode switch, the timestamp text, where
 * the log file lies, and the order in which appends and removals take effect. The tests share one
 * process and one temporary home, which initTestCase puts into the environment before a path is
 * asked for. Tests that write read the file back through linesOf, which flushes the log first. A
 * test that changes the environment puts it back before it compares, so that a failure does not
 * spill over into the tests after it.
 */
#include "engine/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace corvane;

namespace {

// Flushing comes first, so that lines appended earlier are in the file when it is read. A file
// that cannot be opened gives an empty list, which the callers' comparisons then report.
QStringList linesOf(const QString& path)
{
    DiagnosticLog::flush();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one string too many: "a\nb\n" gives "a", "b" and "".
    // Dropping the last makes the list size equal the number of lines, and an empty file gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

class DiagnosticLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Has to stay ahead of any test that switches the mode, because Qt Test runs the slots in the
    // order of their declaration and they share the process-wide state.
    void modeIsOffAtStart();
    void timestampShape_data();
    void timestampShape();
    void pathFollowsTheUserProfile();
    void theDesktopFolderTheSystemNamesIsCreated();
    void emergencyLineShape();
    void writesKeepIssueOrderAcrossThreads();
    void removeIsOrderedWithAppends();
    void writeErrorsAreSwallowed();

private:
    QTemporaryDir m_home;
};

void DiagnosticLogTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    // Both variables point at the temporary home, so the log path resolves there on Unix and on
    // Windows. Otherwise emergencyLineShape would remove and write a log on the real user's
    // desktop.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("USERPROFILE", QFile::encodeName(m_home.path()));
}

void DiagnosticLogTest::modeIsOffAtStart()
{
    QVERIFY(!diagnosticMode());
    setDiagnosticMode(true);
    QVERIFY(diagnosticMode());
    setDiagnosticMode(false);
    QVERIFY(!diagnosticMode());
}

void DiagnosticLogTest::timestampShape_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    // Milliseconds are padded to three digits, so 12 becomes ".012", and a whole second still
    // carries ".000".
    QTest::newRow("milliseconds") << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12)) << "2024-03-05T07:08:09.012";
    QTest::newRow("whole second") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)) << "1999-12-31T23:59:59.000";
}

void DiagnosticLogTest::timestampShape()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(DiagnosticLog::timestamp(when), expected);
}

void DiagnosticLogTest::pathFollowsTheUserProfile()
{
    QCOMPARE(DiagnosticLog::path(QStringLiteral("/jobs/source")),
             m_home.path() + QStringLiteral("/Desktop/Corvane_Debug_Log.txt"));

    // The path is computed while neither variable is set, and both are restored before the
    // comparison: a failing QCOMPARE leaves the slot at once.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    qunsetenv("USERPROFILE");
    const QString withoutProfile = DiagnosticLog::path(QStringLiteral("/jobs/source"));
    qputenv("HOME", home);
    qputenv("USERPROFILE", home);
    QCOMPARE(withoutProfile, QStringLiteral("/jobs/source/Corvane_Debug_Log.txt"));
}

void DiagnosticLogTest::theDesktopFolderTheSystemNamesIsCreated()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
    {
        // The inner block closes the file, and so writes it out, before the log path is asked for.
        QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
    }
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    const QString file = DiagnosticLog::path(QStringLiteral("/jobs/source"));
    DiagnosticLog::appendLine(file, QStringLiteral("primera"));
    // A fallback folder (a job's source) is never created.
    DiagnosticLog::appendLine(home.path() + QStringLiteral("/missing/Corvane_Debug_Log.txt"), QStringLiteral("x"));
    // Both appends are finished while the environment still names this temporary home.
    DiagnosticLog::flush();
    qputenv("HOME", oldHome);
    // A null value means that the variable was not set at all. It is then unset again, not set to
    // an empty string.
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);

    QCOMPARE(file, home.path() + QStringLiteral("/Escritorio/Corvane_Debug_Log.txt"));
    QCOMPARE(linesOf(file), QStringList{QStringLiteral("primera")});
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/missing")));
}

void DiagnosticLogTest::emergencyLineShape()
{
    const QString file = DiagnosticLog::path(QString());
    // Lines written to this file earlier would spoil the count of one below.
    DiagnosticLog::remove(file);
    DiagnosticLog::emergencyLog(QStringLiteral("Deleting task 1: /tmp/ñ"));

    const QStringList lines = linesOf(file);
    QCOMPARE(lines.size(), 1);
    // The pattern is anchored at both ends, so extra text before or after the line fails. The "ñ"
    // also shows that the line is stored as UTF-8, which is how linesOf decodes it.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\[EMERGENCY\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} - Deleting task 1: /tmp/ñ$)"));
    QVERIFY2(shape.match(lines.first()).hasMatch(), qPrintable(lines.first()));
}

void DiagnosticLogTest::writesKeepIssueOrderAcrossThreads()
{
    const QString file = m_home.path() + QStringLiteral("/threads.txt");
    constexpr int threads = 4;
    constexpr int perThread = 500;
    QList<QThread*> writers;
    for (int t = 0; t < threads; ++t) {
        writers.append(QThread::create([file, t] {
            for (int i = 0; i < perThread; ++i)
                DiagnosticLog::appendLine(file, QStringLiteral("%1 %2").arg(t).arg(i));
        }));
        writers.last()->start();
    }
    for (QThread* writer : writers) {
        // A QThread must not be destroyed while it runs. Waiting also means that all 2,000 appends
        // have been issued before linesOf flushes.
        QVERIFY(writer->wait(30000));
        delete writer;
    }

    const QStringList lines = linesOf(file);
    QCOMPARE(lines.size(), threads * perThread);
    // next[t] is the number expected next from thread t. The lines "2 0", "0 0", "2 1" pass, since
    // threads may interleave, but "2 1" ahead of "2 0" fails because next[2] is still 0. Together
    // with the total count this also rules out lost and repeated lines.
    QList<int> next(threads, 0);
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 2);
        const int t = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[t]);
        ++next[t];
    }
}

// A removal that ran too early would leave "before" in the file, and one that ran too late would
// take "after" with it.
void DiagnosticLogTest::removeIsOrderedWithAppends()
{
    const QString file = m_home.path() + QStringLiteral("/ordered.txt");
    DiagnosticLog::appendLine(file, QStringLiteral("before"));
    DiagnosticLog::remove(file);
    DiagnosticLog::appendLine(file, QStringLiteral("after"));
    QCOMPARE(linesOf(file), QStringList{QStringLiteral("after")});
}

void DiagnosticLogTest::writeErrorsAreSwallowed()
{
    // The good line is written after the failing append and the failing removal, which shows that
    // neither stops later writes.
    const QString good = m_home.path() + QStringLiteral("/good.txt");
    DiagnosticLog::appendLine(m_home.path() + QStringLiteral("/no/such/folder/x.txt"), QStringLiteral("lost"));
    DiagnosticLog::remove(m_home.path() + QStringLiteral("/no/such/file"));
    DiagnosticLog::appendLine(good, QStringLiteral("kept"));
    QCOMPARE(linesOf(good), QStringList{QStringLiteral("kept")});
}

QTEST_GUILESS_MAIN(DiagnosticLogTest)
#include "tst_diagnostic_log.moc"
