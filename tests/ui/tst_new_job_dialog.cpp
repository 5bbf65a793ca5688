/*
 * Drives the create-job dialog with key presses and clicks, then checks what reached the store,
 * the application state, the console lines and the dialog's notice. A dialog test builds a Start
 * first, then a fake folder picker, then the dialog that is given both, so the dialog is destroyed
 * before the objects it works with. Job counts rest on the three jobs a fresh Start holds: 3 means
 * nothing was stored, 4 means one new job. The store answers some time after the click, so its
 * outcome is waited for with the QTRY macros before stored jobs are read. The proposal of a target
 * path is also checked by itself, without a dialog.
 */
#include "DialogTestFixture.h"

#include "platform/MountedVolumes.h"
#include "platform/SystemPaths.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/NewJobDialog.h"
#include "ui/dialogs/NoticeBar.h"
#include "ui/dialogs/TargetProposal.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace corvane;
using corvane::test::child;
using corvane::test::FakeFolderPicker;
using corvane::test::openDialog;
using corvane::test::Start;

namespace {

// Finds a button by its exact visible text and takes the first match. qFatal ends the whole test
// program when there is none, so callers use the result without a null check and no return has to
// follow it.
QPushButton* buttonWithText(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    qFatal("no button %s", qPrintable(text));
}

// Empties the field before typing, so a second call replaces the text instead of adding to it. The
// text goes in key by key, so the dialog sees the same edits as from a person.
void type(QWidget* dialog, const char* field, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(dialog, field);
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The mount table as the test sets it.
struct FakeMounts final : platform::MountedVolumes {
    // Read afresh at each call, so it has to be filled before the dialog asks where a folder lies.
    QList<platform::MountedVolume> now;
    QList<platform::MountedVolume> mountedVolumes() const override { return now; }
};

// Paths written with "/" become the platform's own.
QString native(const QString& path)
{
    // On Windows "/Backup" becomes "\Backup"; elsewhere the text stays as it is. Inputs and
    // expected values both pass through here, so one table serves both platforms.
    return QDir::toNativeSeparators(path);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row with a new Start and dialog, so rows do not affect
// one another.
class TestNewJobDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty field stores nothing and shows no notice, while a name that is too long stores
    // nothing but does show one. The rows with 100 and 101 characters sit on either side of the
    // limit.
    void createJobNeedsThreeTextsAndANameTheStoreAccepts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("notice");
        QTest::newRow("no name") << "" << "/a" << "/b" << false << false;
        QTest::newRow("no source") << "Job" << "" << "/b" << false << false;
        QTest::newRow("no target") << "Job" << "/a" << "" << false << false;
        QTest::newRow("101-character name") << QString(101, QLatin1Char('n')) << "/a" << "/b" << false << true;
        QTest::newRow("100-character name") << QString(100, QLatin1Char('n')) << "/a" << "/b" << true << false;
        // Three blanks are a name of three characters and pass the 1 to 100 limit. The stored
        // texts are compared as typed, so trimming them anywhere on the way would fail this row.
        QTest::newRow("blanks count as filled") << "   " << " " << "/b" << true << false;
    }

    void createJobNeedsThreeTextsAndANameTheStoreAccepts()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, stored);
        QFETCH(bool, notice);
        Start start;
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        type(&dialog, "name", name);
        type(&dialog, "source", source);
        type(&dialog, "target", target);
        // All three texts have to be in before this click, since it is the moment the dialog
        // judges them.
        QTest::mouseClick(buttonWithText(&dialog, QStringLiteral("Crear Trabajo")), Qt::LeftButton);

        // It closes once the store has the job.
        QTRY_COMPARE(dialog.isVisible(), !stored);
        // In the rows that store nothing, the dialog is still visible and the wait above ends at
        // its first look. The notice for the long name must therefore be up by then, without a
        // round trip to the store.
        QCOMPARE(dialog.notice()->isVisible(), notice);
        if (notice)
            QCOMPARE(dialog.notice()->text(), QStringLiteral("El nombre del trabajo debe tener entre 1 y 100 caracteres."));
        if (stored) {
            // Waiting for the fourth job keeps last() from picking one of the three that were
            // there before. The new job is expected at the end of the list.
            QTRY_COMPARE(start.notifier.state().jobs.size(), 4);
            const SyncJob job = start.notifier.state().jobs.last();
            QCOMPARE(job.name(), name);
            QCOMPARE(job.sourcePath(), source);
            QCOMPARE(job.targetPath(), target);
        } else {
            // The store runs one operation at a time in order: an insert
            // issued by the click would be in before this read.
            QCOMPARE(start.storedJobs().size(), 3);
        }
    }

    // A job the store refuses was not created: the dialog stays open with
    // the store's reason in its notice, the console has the red line, and
    // the person can try again.
    void aJobTheStoreRefusesKeepsTheDialogOpen()
    {
        Start start;
        {
            // A second connection to the store's own file, opened without the create flag, so a
            // wrong path throws instead of making a new empty database. The block closes it before
            // the dialog is used.
            SQLite::Database raw((start.folders.dataFolder() + QStringLiteral("/corvane.sqlite")).toStdString(),
                                 SQLite::OPEN_READWRITE);
            // The trigger is part of the database file, not of this connection, so it also stops
            // inserts made through the store's connection. RAISE(ABORT) undoes the insert and
            // hands back 'disco lleno' as the error text.
            raw.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON sync_jobs "
                     "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;");
        }
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        type(&dialog, "name", QStringLiteral("Rechazado"));
        type(&dialog, "source", QStringLiteral("/a"));
        type(&dialog, "target", QStringLiteral("/b"));
        QPushButton* create = buttonWithText(&dialog, QStringLiteral("Crear Trabajo"));
        QTest::mouseClick(create, Qt::LeftButton);

        // The refusal comes back from the store after the click, so the notice has to be waited
        // for. The dialog is checked after that, because it would be visible before the answer in
        // either case.
        QTRY_VERIFY(dialog.notice()->isVisible());
        QVERIFY(dialog.isVisible());
        // The start is the program's own wording and the trigger's message may stand anywhere
        // after it, so what the database layer puts in between is left open.
        QVERIFY2(dialog.notice()->text().startsWith(QStringLiteral("No se pudo crear el trabajo: el almacén rechazó el cambio"))
                     && dialog.notice()->text().contains(QStringLiteral("disco lleno")),
                 qPrintable(dialog.notice()->text()));
        QVERIFY(create->isEnabled());
        // The file and the state in memory are both checked, since a job added to the list before
        // the store agreed would show in only one of them.
        QCOMPARE(start.storedJobs().size(), 3);
        QCOMPARE(start.notifier.state().jobs.size(), 3);
        QVERIFY(start.notifier.state().consoleLogs.newest().contains(
            QStringLiteral("[STORE - ERROR] No se pudo crear el trabajo Rechazado: ")));
    }

    // Folders no run may use are refused before anything is stored: the
    // dialog stays open with the run's own words, and the person can pick
    // other folders.
    void foldersNoRunMayUseKeepTheDialogOpen()
    {
        Start start;
        // Only the source is created on disk. The target inside it is not, so the refusal has to
        // come from how the two paths relate and not from finding the target there.
        const QString source = start.folders.home() + QStringLiteral("/Fotos");
        QVERIFY(QDir().mkpath(source));
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        type(&dialog, "name", QStringLiteral("Anidado"));
        type(&dialog, "source", source);
        // With the source at home/Fotos this gives home/Fotos/copia, a target inside its own
        // source.
        type(&dialog, "target", source + QStringLiteral("/copia"));
        QPushButton* create = buttonWithText(&dialog, QStringLiteral("Crear Trabajo"));
        QTest::mouseClick(create, Qt::LeftButton);

        QTRY_VERIFY(dialog.notice()->isVisible());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.notice()->text(),
                 QStringLiteral("No se pudo crear el trabajo: El directorio de destino está dentro del directorio de "
                                "origen: ")
                     + source + QStringLiteral("/copia"));
        QVERIFY(create->isEnabled());
        QCOMPARE(start.storedJobs().size(), 3);
        // The tag is [JOB - ERROR] here, against [STORE - ERROR] when the database turns the
        // insert down, so the console tells the two refusals apart.
        QVERIFY(start.notifier.state().consoleLogs.newest().contains(
            QStringLiteral("[JOB - ERROR] No se pudo crear el trabajo Anidado: El directorio de destino está dentro")));

        // Only the target is typed again; name and source are still in the dialog. home/Copia lies
        // beside home/Fotos, not inside it, so the same button now goes through.
        type(&dialog, "target", start.folders.home() + QStringLiteral("/Copia"));
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
        // The dialog closes once the job is stored, so the jobs can be read without waiting. Four,
        // not five, shows that the first attempt left nothing behind.
        QCOMPARE(start.storedJobs().size(), 4);
    }

    // The volume column tells two cases apart: no value at all when the USB trigger is off, and a
    // value that is an empty text when it is on but no label was given.
    void storedJobCarriesTheChoices_data()
    {
        QTest::addColumn<bool>("biDirectional");
        QTest::addColumn<bool>("usb");
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<QString>>("volume");
        // The label is typed and then hidden by switching the trigger off. The text stays in the
        // field, yet the stored job must have no volume.
        QTest::newRow("defaults, hidden label ignored") << false << false << "SSD_EXT" << std::optional<QString>();
        // QString compares a null text equal to an empty one, so this row asks that the optional
        // holds a value, not which of the two it is.
        QTest::newRow("usb on, empty label") << false << true << "" << std::optional<QString>(QString());
        QTest::newRow("bi-directional, usb label") << true << true << "SSD_EXT" << std::optional<QString>("SSD_EXT");
    }

    void storedJobCarriesTheChoices()
    {
        QFETCH(bool, biDirectional);
        QFETCH(bool, usb);
        QFETCH(QString, label);
        QFETCH(std::optional<QString>, volume);
        Start start;
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        type(&dialog, "name", QStringLiteral("Nuevo"));
        type(&dialog, "source", QStringLiteral("/a"));
        type(&dialog, "target", QStringLiteral("/b"));
        auto* trigger = child<QCheckBox>(&dialog, "usbTrigger");
        auto* labelField = child<QLineEdit>(&dialog, "usbLabel");
        // The label is typed while shown; switching off hides it and keeps its text.
        trigger->click();
        QVERIFY(labelField->isVisible());
        type(&dialog, "usbLabel", label);
        if (!usb) {
            trigger->click();
            QVERIFY(!labelField->isVisible());
            QCOMPARE(labelField->text(), label);
        }
        // One-way is what the dialog starts with, so the other rows leave the radio buttons alone
        // and check that default.
        if (biDirectional)
            child<QRadioButton>(&dialog, "biDirectional")->click();
        QTest::mouseClick(buttonWithText(&dialog, QStringLiteral("Crear Trabajo")), Qt::LeftButton);

        QTRY_COMPARE(start.notifier.state().jobs.size(), 4);
        // Read back from the database and not from the state, so the values have been through
        // writing and loading.
        const SyncJob job = start.storedJobs().last();
        QCOMPARE(job.direction(), biDirectional ? SyncDirection::biDirectional : SyncDirection::oneWay);
        // No step above touches the conflict rule, and the same goes for the status, the schedule
        // and the reversed flag below. These are the values a new job starts with.
        QCOMPARE(job.conflictRule(), ConflictRule::compareTimestamp);
        QCOMPARE(job.triggerOnUsb(), usb);
        QCOMPARE(job.usbVolumeId(), volume);
        QCOMPARE(job.status(), JobStatus::idle);
        QCOMPARE(job.isScheduleActive(), false);
        QCOMPARE(job.isReversedUi(), false);
        QCOMPARE(job.cronExpression(), std::optional<QString>());
    }

    // The last folder name of the source is added to the chosen folder, unless the chosen folder
    // already ends in that name. "/Datos/Proyectos" with "/Backup" gives "/Backup/Proyectos".
    void targetProposal_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("folder name joined") << "/Datos/Proyectos" << "/Backup" << "/Backup/Proyectos";
        // "proyectos" counts as the same name as "Proyectos", so nothing is added, and the chosen
        // spelling is kept rather than the source's.
        QTest::newRow("name matches ignoring case") << "/Datos/Proyectos" << "/Backup/proyectos" << "/Backup/proyectos";
        QTest::newRow("no source") << "" << "/Backup" << "/Backup";
        // The separator at the end must not be taken for an empty last name; the name is still
        // Proyectos.
        QTest::newRow("trailing separator") << "/Datos/Proyectos/" << "/Backup" << "/Backup/Proyectos";
        QTest::newRow("root source names no folder") << "/" << "/Backup" << "/Backup";
        // The root already ends in a separator, so joining must not add a second one and give
        // "//Proyectos".
        QTest::newRow("chosen root") << "/Datos/Proyectos" << "/" << "/Proyectos";
    }

    void targetProposal()
    {
        QFETCH(QString, source);
        QFETCH(QString, chosen);
        QFETCH(QString, proposed);
        QCOMPARE(proposeTargetPath(native(source), native(chosen)), native(proposed));
    }

    void targetProposalSplitsOnlyAtThePlatformsSeparators()
    {
#ifdef Q_OS_WIN
        // Windows accepts both separators, so the name after the "/" is Proyectos, and it is
        // joined with a backslash.
        QCOMPARE(proposeTargetPath(QStringLiteral("C:\\Datos/Proyectos"), QStringLiteral("D:\\Backup")),
                 QStringLiteral("D:\\Backup\\Proyectos"));
        // A drive root has no folder name to add, so the chosen folder comes back unchanged.
        QCOMPARE(proposeTargetPath(QStringLiteral("C:\\"), QStringLiteral("D:\\Backup")), QStringLiteral("D:\\Backup"));
#else
        // A backslash is part of a Linux folder name.
        QCOMPARE(proposeTargetPath(QStringLiteral("/Datos/a\\b"), QStringLiteral("/Backup")),
                 QStringLiteral("/Backup/a\\b"));
#endif
    }

    void folderButtonsAskThePickerAndKeepTheTextWhenCancelled()
    {
        Start start;
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        // The picker gives one answer per request, in this order. The two nullopt entries stand
        // for a person closing the picker without choosing.
        picker.answers = {native(QStringLiteral("/Datos/Proyectos")), native(QStringLiteral("/Backup")),
                          std::nullopt, std::nullopt};
        // The source has to be picked first, because the target button uses its folder name: the
        // answer "/Backup" arrives in the field as "/Backup/Proyectos".
        child<QAbstractButton>(&dialog, "sourceButton")->click();
        child<QAbstractButton>(&dialog, "targetButton")->click();
        QCOMPARE(child<QLineEdit>(&dialog, "source")->text(), native(QStringLiteral("/Datos/Proyectos")));
        QCOMPARE(child<QLineEdit>(&dialog, "target")->text(), native(QStringLiteral("/Backup/Proyectos")));
        // From here the picker is cancelled. The fields must keep their texts, and the target must
        // not get the folder name added a second time.
        child<QAbstractButton>(&dialog, "sourceButton")->click();
        child<QAbstractButton>(&dialog, "targetButton")->click();
        QCOMPARE(child<QLineEdit>(&dialog, "source")->text(), native(QStringLiteral("/Datos/Proyectos")));
        QCOMPARE(child<QLineEdit>(&dialog, "target")->text(), native(QStringLiteral("/Backup/Proyectos")));
        QCOMPARE(picker.titles, QStringList({QStringLiteral("Seleccionar Carpeta de Origen"),
                                             QStringLiteral("Seleccionar Carpeta de Destino"),
                                             QStringLiteral("Seleccionar Carpeta de Origen"),
                                             QStringLiteral("Seleccionar Carpeta de Destino")}));
        // Four empty entries, one per request: no starting folder is passed on, not even in the
        // last two requests, when the fields already hold paths.
        QCOMPARE(picker.initialFolders, QStringList(4, QString()));
    }

    // Picked on a USB disk: the job keeps which volume holds each folder, so
    // a later run finds the folder when the disk is mounted elsewhere.
    void pickedFoldersKeepTheirVolume()
    {
        FakeMounts mounts;
        // The three mount points are nested: "/media/ana/BACKUP/Docs" lies under all of them. The
        // middle one has neither device nor identifier, so settling for it would lose the volume.
        mounts.now = {{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"), QStringLiteral("aaaa-root"),
                       QString()},
                      {QStringLiteral("/media/ana"), QStringLiteral("/"), QString(), QString(), QString()},
                      {QStringLiteral("/media/ana/BACKUP"), QStringLiteral("/"), QStringLiteral("/dev/sdb1"),
                       QStringLiteral("1A2B-3C4D"), QStringLiteral("BACKUP")}};
        // The table is replaced for the whole process through a pointer to a local object. The
        // guard puts the normal one back even when a failed check returns early, and it runs
        // before mounts is destroyed because it is declared later.
        platform::replaceMountedVolumes(&mounts);
        const auto restore = qScopeGuard([] { platform::replaceMountedVolumes(nullptr); });
        Start start;
        FakeFolderPicker picker;
        NewJobDialog dialog(start.notifier, picker);
        dialog.show();
        type(&dialog, "name", QStringLiteral("Llave"));
        // The second answer is the disk itself. With Docs as the source folder, the target becomes
        // "/media/ana/BACKUP/Docs".
        picker.answers = {QStringLiteral("/home/ana/Docs"), QStringLiteral("/media/ana/BACKUP")};
        child<QAbstractButton>(&dialog, "sourceButton")->click();
        child<QAbstractButton>(&dialog, "targetButton")->click();
        child<QCheckBox>(&dialog, "usbTrigger")->click();
        type(&dialog, "usbLabel", QStringLiteral("BACKUP"));
        QTest::mouseClick(buttonWithText(&dialog, QStringLiteral("Crear Trabajo")), Qt::LeftButton);

        QTRY_COMPARE(start.notifier.state().jobs.size(), 4);
        const qint64 id = start.notifier.state().jobs.last().id();
        // Each folder is matched to the deepest mount above it and kept with its path relative to
        // that mount. The source falls to "/" with "home/ana/Docs", the target to
        // "/media/ana/BACKUP" with "Docs". waitFor runs the event loop until the query has
        // finished.
        QCOMPARE(QCoro::waitFor(start.database.getFolderVolumes(id)),
                 (QList<FolderVolume>{{QStringLiteral("/home/ana/Docs"), QStringLiteral("aaaa-root"), QString(),
                                       QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("home/ana/Docs")},
                                      {QStringLiteral("/media/ana/BACKUP/Docs"), QStringLiteral("1A2B-3C4D"),
                                       QStringLiteral("BACKUP"), QStringLiteral("/media/ana/BACKUP"), QStringLiteral("/"),
                                       QStringLiteral("Docs")}}));
    }

    void cancelAndEscapeStoreNothingAndTheNextOpeningStartsEmpty_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelAndEscapeStoreNothingAndTheNextOpeningStartsEmpty()
    {
        QFETCH(bool, escape);
        Start start;
        FakeFolderPicker picker;
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);

        launcher->showCreateJobDialog(nullptr);
        // QPointer turns null when the dialog is deleted. The wait below therefore proves that it
        // is gone and not merely hidden, so the next search cannot find it again.
        QPointer<NewJobDialog> first = openDialog<NewJobDialog>();
        QVERIFY(first);
        type(first, "name", QStringLiteral("Borrador"));
        type(first, "source", QStringLiteral("/a"));
        type(first, "target", QStringLiteral("/b"));
        // The choices are moved away from their defaults as well as the texts, so anything carried
        // over to the next opening would show.
        child<QRadioButton>(first, "biDirectional")->click();
        child<QCheckBox>(first, "usbTrigger")->click();
        type(first, "usbLabel", QStringLiteral("SSD"));
        if (escape)
            QTest::keyClick(first, Qt::Key_Escape);
        else
            QTest::mouseClick(buttonWithText(first, QStringLiteral("Cancelar")), Qt::LeftButton);
        QTRY_VERIFY(!first);

        launcher->showCreateJobDialog(nullptr);
        NewJobDialog* second = openDialog<NewJobDialog>();
        QVERIFY(second);
        // The label field is hidden in a fresh dialog, but its text is checked too: a leftover
        // label would reappear as soon as the trigger was switched on.
        for (const char* field : {"name", "source", "target", "usbLabel"})
            QCOMPARE(child<QLineEdit>(second, field)->text(), QString());
        QVERIFY(child<QRadioButton>(second, "oneWay")->isChecked());
        QVERIFY(!child<QCheckBox>(second, "usbTrigger")->isChecked());
        QVERIFY(!child<QLineEdit>(second, "usbLabel")->isVisible());
        second->close();
        // Covers both openings: the one that was filled in and dismissed, and the second one
        // closed untouched.
        QCOMPARE(start.storedJobs().size(), 3);
    }
};

// Widgets need a full QApplication, which this macro creates. The moc file is included after it
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNewJobDialog)
#include "tst_new_job_dialog.moc"
