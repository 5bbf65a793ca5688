// The tray icon and menu on a real X server (Xvfb) with a real tray host
// (trayer). Where either cannot start, every case skips and says why.

#include "DashboardFixture.h"

#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TrayController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTest>

#include <unistd.h>

using namespace corvane;

namespace {

// Xvfb and trayer, started before the application connects to the display.
struct DesktopWithTray {
    QProcess server;
    QProcess trayHost;
    // Empty while the desktop is usable. Otherwise it holds the reason that the cases pass to
    // QSKIP. Both the constructor and trayReady() write it.
    QString problem;

    // Stops at the first step that fails and leaves the reason in problem. A process not reached
    // by then stays in NotRunning, which the destructor passes over.
    DesktopWithTray()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (xvfb.isEmpty() || trayer.isEmpty()) {
            problem = QStringLiteral("Xvfb or trayer is not installed (scripts/install-deps.sh installs both)");
            return;
        }
        // Starts from a number between 90 and 489, so that test programs running side by side
        // seldom meet: process 1234 gives 90 + 34 = 124. A display whose socket or lock file
        // exists is skipped by counting up.
        int display = 90 + int(::getpid() % 400);
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        const QString name = QStringLiteral(":%1").arg(display);
        server.start(xvfb, {name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server.waitForStarted(5000)) {
            problem = QStringLiteral("Xvfb did not start");
            return;
        }
        // A started process does not yet accept connections, so this polls for the socket for up
        // to 100 × 50 ms = 5 s. It sleeps plainly because no application object or event loop
        // exists yet.
        for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
            QThread::msleep(50);
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
            problem = QStringLiteral("Xvfb did not open display %1").arg(name);
            return;
        }
        // Qt reads both variables when QApplication is constructed, so they have to be set before
        // main() gets there.
        qputenv("DISPLAY", name.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        trayHost.setProcessEnvironment(env);
        trayHost.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                QStringLiteral("--height"), QStringLiteral("28")});
        if (!trayHost.waitForStarted(5000))
            problem = QStringLiteral("trayer did not start");
    }

    // Ends the tray host before the server, since it is a client of that display. Each process
    // gets 3 s to end on request before it is killed.
    ~DesktopWithTray()
    {
        for (QProcess* process : {&trayHost, &server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                // Collects a process that was just killed; for one that has already ended it
                // returns at once.
                process->waitForFinished(1000);
            }
        }
    }
};

// Points to the object on main()'s stack, set before the cases run.
DesktopWithTray* desktop = nullptr;

}  // namespace

class TestTray : public QObject {
    Q_OBJECT

private:
    // Waits up to 5 s for a tray, with qWait so that Qt keeps handling events meanwhile. A failure
    // is stored in problem, so the next case skips at once instead of waiting again.
    bool trayReady()
    {
        if (!desktop->problem.isEmpty())
            return false;
        // The tray host takes a moment to claim the tray.
        for (int i = 0; i < 100 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i)
            QTest::qWait(50);
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            desktop->problem = QStringLiteral("no tray host claimed the system tray");
        return desktop->problem.isEmpty();
    }

private Q_SLOTS:
    void menuEntriesAndTheHideShowCycle()
    {
        if (!trayReady())
            QSKIP(qPrintable(desktop->problem));
        test::Holder holder;
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        // Declared before the app, whose exit callback holds a reference to it, and so destroyed
        // after it.
        QList<int> codes;
        QVERIFY2(QFile::exists(assets::trayIconPath()), qPrintable(assets::trayIconPath()));
        CorvaneApp app(holder.notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()},
                       [&codes](int code) { codes.append(code); });
        app.start();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        QVERIFY(app.tray().isUsable());
        // The icon really sits in the tray host.
        QTRY_VERIFY(!app.tray().icon()->geometry().isEmpty());

        const QList<QAction*> entries = app.tray().menu()->actions();
        // Three entries, because offerSessionStart() is not called here; with it the menu has
        // four.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0]->text(), QStringLiteral("Mostrar Corvane"));
        QCOMPARE(entries[0]->data().toString(), QStringLiteral("show_window"));
        QVERIFY(entries[1]->isSeparator());
        QCOMPARE(entries[2]->text(), QStringLiteral("Salir completamente"));
        QCOMPARE(entries[2]->data().toString(), QStringLiteral("exit_app"));
        QCOMPARE(app.tray().icon()->contextMenu(), app.tray().menu());

        // Close hides to the tray; the program goes on.
        app.window().close();
        QTRY_VERIFY(!app.window().isVisible());
        QVERIFY(app.tray().icon()->isVisible());
        // Leaves time for a late exit code to arrive; checked at once, the empty list would prove
        // little.
        QTest::qWait(100);
        QVERIFY(codes.isEmpty());

        // A left click on the icon shows the window again.
        Q_EMIT app.tray().icon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(app.window().isVisible());

        // "Mostrar Corvane" restores a minimised window.
        app.window().showMinimized();
        // The minimised state must be reached first, or the check after the trigger could pass
        // without the entry doing anything.
        QTRY_VERIFY(app.window().isMinimized());
        entries[0]->trigger();
        QTRY_VERIFY(!app.window().isMinimized());
        QVERIFY(app.window().isVisible());

        // "Salir completamente" ends the program with 0.
        entries[2]->trigger();
        QTRY_COMPARE(codes, QList<int>{0});
    }

    // "--hidden", the start with the session: only the icon, until it is clicked.
    void hiddenStartShowsOnlyTheTrayIcon()
    {
        if (!trayReady())
            QSKIP(qPrintable(desktop->problem));
        test::Holder holder;
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        CorvaneApp app(holder.notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()}, [](int) {});
        app.start(CorvaneApp::Start::inTray);
        QVERIFY(app.tray().isUsable());
        QTRY_VERIFY(!app.tray().icon()->geometry().isEmpty());
        // Gives a window that opens late the chance to appear before the check that it is hidden.
        QTest::qWait(200);
        QVERIFY(!app.window().isVisible());

        Q_EMIT app.tray().icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    }
};

// Written out instead of QTEST_MAIN because the X server must be running before QApplication
// connects to it.
int main(int argc, char** argv)
{
    // Declared before the application, so it is destroyed last and the display outlives its
    // client.
    DesktopWithTray started;
    desktop = &started;
    // Without a display the xcb platform would abort the program at start. With offscreen the
    // cases still run and can report the skip. This also replaces the xcb value set before a
    // failed start of the tray host.
    if (!started.problem.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
