// "Iniciar con la sesión" in the tray menu and the about dialog, on the real
// autostart entry in temporary user folders; the start in the tray; and where
// the program finds its image assets, in the build tree and installed.

#include "DashboardFixture.h"

#include "platform/linux/XdgSessionAutostart.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/ToggleSwitch.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SessionStartSetting.h"
#include "ui/shell/TrayController.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

const QString onText = QStringLiteral("Se abrirá en la bandeja del sistema al iniciar la sesión");
const QString offText = QStringLiteral("Desactivado (no se abre al iniciar la sesión)");

QString entryPath(const test::UserFolders& folders)
{
    return folders.home() + QStringLiteral("/.config/autostart/corvane.desktop");
}

std::shared_ptr<platform::SessionAutostart> entryFor(const QString& program)
{
    return std::make_shared<platform::XdgSessionAutostart>(program);
}

// Waits for the setting's next `count` results.
bool waitForResults(QSignalSpy& spy, int count)
{
    return QTest::qWaitFor([&] { return spy.size() >= count; }, 5000);
}

}  // namespace

class TestSessionStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The tray entry sits after "Mostrar Corvane", shows the file's state
    // (read again whenever the menu opens) and switches it.
    void trayEntryShowsAndSwitchesTheEntry()
    {
        test::Holder holder;
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        SessionStartSetting setting(entryFor(QStringLiteral("/usr/bin/corvane")));
        QSignalSpy results(&setting, &SessionStartSetting::changed);
        QVERIFY(waitForResults(results, 1));
        QVERIFY(!setting.isOn());

        CorvaneApp app(holder.notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()}, [](int) {});
        app.offerSessionStart(setting);
        const QList<QAction*> entries = app.tray().menu()->actions();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0]->data().toString(), QStringLiteral("show_window"));
        QCOMPARE(entries[1]->text(), QStringLiteral("Iniciar con la sesión"));
        QCOMPARE(entries[1]->data().toString(), QStringLiteral("start_with_session"));
        QVERIFY(entries[1]->isCheckable());
        QVERIFY(!entries[1]->isChecked());
        QVERIFY(entries[2]->isSeparator());
        QCOMPARE(entries[3]->data().toString(), QStringLiteral("exit_app"));

        QAction* entry = entries[1];
        entry->trigger();
        QTRY_VERIFY(QFile::exists(entryPath(holder.folders)));
        QTRY_VERIFY(setting.isOn());
        QVERIFY(entry->isChecked());

        // Removed by hand: the menu shows it when it opens next.
        QVERIFY(QFile::remove(entryPath(holder.folders)));
        Q_EMIT app.tray().menu()->aboutToShow();
        QTRY_VERIFY(!entry->isChecked());

        entry->trigger();
        QTRY_VERIFY(QFile::exists(entryPath(holder.folders)));
        entry->trigger();
        QTRY_VERIFY(!QFile::exists(entryPath(holder.folders)));
        QTRY_VERIFY(!entry->isChecked());
    }

    // The about dialog's switch and the tray entry are one setting; a write
    // that fails says why and shows the state the file really has.
    void aboutDialogSwitchAndItsFailure()
    {
        test::Holder start;
        test::FakeFolderPicker picker;
        SessionStartSetting setting(entryFor(QStringLiteral("/usr/bin/corvane")));
        QSignalSpy results(&setting, &SessionStartSetting::changed);
        QVERIFY(waitForResults(results, 1));
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker, &setting);
        launcher->showHelpDialog(nullptr);
        HelpDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* help = qobject_cast<HelpDialog*>(widget); help && help->isVisible())
                dialog = help;
        }
        QVERIFY(dialog);
        QVERIFY(dialog->sessionStartSwitch());
        QVERIFY(!dialog->sessionStartSwitch()->isChecked());
        QCOMPARE(dialog->sessionStartSubtitle()->text(), offText);

        dialog->sessionStartSwitch()->click();
        QTRY_VERIFY(QFile::exists(entryPath(start.folders)));
        QTRY_COMPARE(dialog->sessionStartSubtitle()->text(), onText);
        QVERIFY(dialog->sessionStartSwitch()->isChecked());

        dialog->sessionStartSwitch()->click();
        QTRY_VERIFY(!QFile::exists(entryPath(start.folders)));
        QTRY_COMPARE(dialog->sessionStartSubtitle()->text(), offText);

        // The autostart folder cannot be made (a file has its name).
        const QString folder = start.folders.home() + QStringLiteral("/.config/autostart");
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dialog->sessionStartSwitch()->click();
        QTRY_VERIFY(dialog->sessionStartSubtitle()->text().startsWith(QStringLiteral("No se pudo cambiar: ")));
        QVERIFY(!dialog->sessionStartSwitch()->isChecked());
        QVERIFY(!setting.isOn());
        dialog->close();
    }

    // Switches given in quick succession end as the last one says.
    void quickSwitchesEndAsTheLastOne()
    {
        test::UserFolders folders;
        SessionStartSetting setting(entryFor(QStringLiteral("/usr/bin/corvane")));
        QSignalSpy results(&setting, &SessionStartSetting::changed);
        for (int i = 0; i < 5; ++i) {
            setting.switchTo(true);
            setting.switchTo(false);
        }
        setting.switchTo(true);
        QVERIFY(waitForResults(results, 12));
        QVERIFY(setting.isOn());
        QVERIFY(QFile::exists(entryPath(folders)));
    }

    // "--hidden" without a tray to come back from: the window opens after all.
    void hiddenStartWithoutATrayShowsTheWindow()
    {
        test::Holder holder;
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        CorvaneApp app(holder.notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()}, [](int) {});
        app.start(CorvaneApp::Start::inTray);
        QVERIFY(!app.tray().isUsable());
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    }

    void assetsAreFoundBesideTheProgramOrInstalled()
    {
        QTemporaryDir root;
        const QString bin = root.path() + QStringLiteral("/usr/bin");
        QVERIFY(QDir().mkpath(bin));
        // Neither: the build's place, so a missing asset is named there.
        QCOMPARE(assets::folderFor(bin), bin + QStringLiteral("/assets"));
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/usr/share/corvane/assets")));
        QCOMPARE(assets::folderFor(bin), root.path() + QStringLiteral("/usr/share/corvane/assets"));
        // The build tree's folder beside the program wins.
        QVERIFY(QDir().mkpath(bin + QStringLiteral("/assets")));
        QCOMPARE(assets::folderFor(bin), bin + QStringLiteral("/assets"));
        // This test's own executable finds the drawn icon.
        QVERIFY2(QFile::exists(assets::trayIconPath()), qPrintable(assets::trayIconPath()));
    }
};

QTEST_MAIN(TestSessionStart)

#include "tst_session_start.moc"
