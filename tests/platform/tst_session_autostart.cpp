// The session's autostart entry on real temporary folders: where it is
// looked for, what it says, and what happens when it cannot be written.

#include "platform/linux/XdgSessionAutostart.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using corvane::platform::XdgSessionAutostart;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return line.mid(5);
    }
    return {};
}

}  // namespace

class TestSessionAutostart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderFollowsTheDesktopRules_data()
    {
        QTest::addColumn<QByteArray>("configHome");
        QTest::addColumn<QString>("expected");  // relative to HOME
        QTest::newRow("XDG_CONFIG_HOME absolute")
            << QByteArray("/elsewhere/conf") << QStringLiteral("=/elsewhere/conf/autostart");
        QTest::newRow("XDG_CONFIG_HOME unset") << QByteArray() << QStringLiteral(".config/autostart");
        QTest::newRow("XDG_CONFIG_HOME relative is ignored")
            << QByteArray("conf") << QStringLiteral(".config/autostart");
    }
    void folderFollowsTheDesktopRules()
    {
        QFETCH(QByteArray, configHome);
        QFETCH(QString, expected);
        corvane::test::UserFolders folders;
        if (configHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        const QString wanted = expected.startsWith(QLatin1Char('=')) ? expected.mid(1)
                                                                     : QDir(folders.home()).filePath(expected);
        QCOMPARE(XdgSessionAutostart::defaultFolder(), wanted);
        QCOMPARE(XdgSessionAutostart(QStringLiteral("/usr/bin/corvane")).filePath(),
                 wanted + QStringLiteral("/corvane.desktop"));
    }

    // Off by default; on writes an entry starting the program hidden, which
    // the desktop's own validator accepts; off removes it again.
    void switchingOnAndOffWritesAndRemovesTheEntry()
    {
        corvane::test::UserFolders folders;
        const QString program = folders.home() + QStringLiteral("/opt/corvane");
        XdgSessionAutostart autostart(program);
        const QString file = folders.home() + QStringLiteral("/.config/autostart/corvane.desktop");
        QCOMPARE(autostart.filePath(), file);

        QVERIFY(!autostart.read().on);
        QVERIFY(autostart.read().error.isEmpty());
        QVERIFY(!QFile::exists(file));

        const auto on = autostart.write(true);
        QVERIFY(on.on);
        QVERIFY2(on.error.isEmpty(), qPrintable(on.error));
        const QByteArray entry = readFile(file);
        QCOMPARE(execLine(entry), program.toUtf8() + " --hidden");
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        QVERIFY(autostart.read().on);
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {file});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }

        // Writing it again keeps one entry.
        QVERIFY(autostart.write(true).on);
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("corvane.desktop")});

        const auto off = autostart.write(false);
        QVERIFY(!off.on);
        QVERIFY(off.error.isEmpty());
        QVERIFY(!QFile::exists(file));
        // Off when already off is no error.
        QVERIFY(autostart.write(false).error.isEmpty());
    }

    // The entry's state is the file's: one the desktop's settings disabled
    // counts as off, whatever else it says.
    void readShowsTheFilesState_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("ours") << XdgSessionAutostart::entryText(QStringLiteral("/usr/bin/corvane")) << true;
        QTest::newRow("written by hand")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=corvane --hidden\n") << true;
        QTest::newRow("Hidden=true") << QByteArray("[Desktop Entry]\nExec=corvane --hidden\nHidden=true\n") << false;
        QTest::newRow("disabled by GNOME")
            << QByteArray("[Desktop Entry]\nExec=corvane\nX-GNOME-Autostart-enabled=false\n") << false;
    }
    void readShowsTheFilesState()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, on);
        corvane::test::UserFolders folders;
        XdgSessionAutostart autostart(QStringLiteral("/usr/bin/corvane"));
        writeFile(autostart.filePath(), text);
        const auto state = autostart.read();
        QCOMPARE(state.on, on);
        QVERIFY(state.error.isEmpty());
    }

    // A path with spaces or reserved characters still starts the program:
    // quoted, escaped, and with "%" and "\" doubled for the entry's string.
    void programPathIsQuotedForTheExecLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/corvane") << QByteArray("/usr/bin/corvane --hidden");
        QTest::newRow("space") << QStringLiteral("/home/ana/mis programas/corvane")
                               << QByteArray("\"/home/ana/mis programas/corvane\" --hidden");
        QTest::newRow("dollar and quote") << QStringLiteral("/opt/a$b\"c/corvane")
                                          << QByteArray("\"/opt/a\\\\$b\\\\\"c/corvane\" --hidden");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/corvane") << QByteArray("/opt/100%%/corvane --hidden");
        QTest::newRow("accents") << QStringLiteral("/opt/año/corvane")
                                 << QStringLiteral("/opt/año/corvane --hidden").toUtf8();
    }
    void programPathIsQuotedForTheExecLine()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        QCOMPARE(execLine(XdgSessionAutostart::entryText(program)), exec);
    }

    // Failures carry the reason and never claim a state the file does not have.
    void failuresAreReportedWithTheirReason()
    {
        corvane::test::UserFolders folders;
        // A file where the autostart folder should be: it cannot be created.
        writeFile(folders.home() + QStringLiteral("/.config/autostart"), "no es una carpeta");
        XdgSessionAutostart blocked(QStringLiteral("/usr/bin/corvane"));
        const auto refused = blocked.write(true);
        QVERIFY(!refused.on);
        QVERIFY2(refused.error.contains(QStringLiteral("autostart")), qPrintable(refused.error));

        // An entry that cannot be read is neither on nor silently off.
        QTemporaryDir other;
        XdgSessionAutostart unreadable(QStringLiteral("/usr/bin/corvane"), other.path());
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("corvane.desktop")));
        const auto state = unreadable.read();
        QVERIFY(!state.on);
        QVERIFY(!state.error.isEmpty());
        // Nor can it be removed as if it were a file.
        QVERIFY(!unreadable.write(false).error.isEmpty());
        QVERIFY(QFileInfo(other.path() + QStringLiteral("/corvane.desktop")).isDir());

        // Without a home folder there is nowhere to write.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        XdgSessionAutostart homeless(QStringLiteral("/usr/bin/corvane"));
        QVERIFY(!homeless.write(true).error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionAutostart)

#include "tst_session_autostart.moc"
