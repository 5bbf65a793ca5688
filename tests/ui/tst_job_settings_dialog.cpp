/*
 * Exercises the job settings dialog from opening to the stored record: schedule fields and cron
 * expressions, automatic triggers, copy rules, refused saves and closing without saving. Most
 * tests first shape a sample job with Start::store, open it through Opened, work the controls by
 * object name and then call saveAndReload, which clicks save and waits for the store to change.
 * Refused saves are checked the other way round: the dialog stays open with a notice and the
 * stored job still equals the copy taken before. The dialog edits a draft, visible through
 * currentJob, and only a save that passes its checks reaches the state holder. The last test
 * covers the merge of edits with a newer stored record without any dialog.
 */
#include "DialogTestFixture.h"

#include "platform/IdleTime.h"
#include "triggers/ScheduleCron.h"
#include "triggers/SyncScheduler.h"
#include "triggers/UsbDetector.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/JobEditMerge.h"
#include "ui/dialogs/JobSettingsDialog.h"
#include "ui/dialogs/NoticeBar.h"
#include "ui/dialogs/TimePickerDialog.h"
#include "ui/dialogs/ToggleSwitch.h"
#include "ui/widgets/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTimeEdit>
#include <QTimer>

using namespace corvane;
using corvane::test::child;
using corvane::test::FakeFolderPicker;
using corvane::test::openDialog;
using corvane::test::Start;

namespace {

// Stands in for the desktop's idle time reader. It has two states only: available with an idle
// time of 0 ms, as if the person had just typed, or unavailable with no value at all.
class FakeIdleTime final : public platform::IdleTime {
public:
    bool isAvailable() const override { return available; }
    std::optional<qint64> idleMs() override { return available ? std::optional<qint64>(0) : std::nullopt; }
    // Set by the test before the state holder is built, so the holder sees the chosen answer from
    // its start.
    bool available = true;
};

constexpr qint64 cronJobId = 2;  // the sample "Servidor Código", schedule on, "*/5 * * * *"

// Opens the settings of a stored job the way the dashboard does: through the
// launcher, with an onSave that hands the record to the state holder.
struct Opened {
    // The save callback keeps a reference to start, so start must outlive this object; the tests
    // ensure it by declaring Start first. The callback hands the job over without waiting for the
    // result, which is why saveAndReload has to poll the store.
    Opened(Start& start, qint64 jobId)
        : launcher(makeDashboardDialogs(start.notifier, picker))
    {
        launcher->showJobSettings(nullptr, start.storedJob(jobId), [&start](const SyncJob& job) {
            start.notifier.updateJob(job);
        });
        dialog = openDialog<JobSettingsDialog>();
        // A missing dialog ends the whole program, so every later use of the pointer right after
        // construction can rely on it being set.
        if (!dialog)
            qFatal("the settings dialog did not open");
    }
    // Closes a dialog that a refused save or a failed check left open. After a successful save or
    // a cancel the pointer may already be null, hence the test.
    ~Opened()
    {
        if (dialog)
            dialog->close();
    }

    template <typename W>
    W* control(const char* name) { return child<W>(dialog.data(), name); }

    void save() { control<QPushButton>("save")->click(); }
    // Compares titles and leaves the current tab as it is when none matches, so a wrong title
    // shows up only in the checks that follow.
    void showTab(const QString& title)
    {
        auto* tabs = control<QTabWidget>("tabs");
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
        }
    }
    // Asks whether the widget would be seen if the dialog were, which does not depend on the
    // window being on screen. Pages behind the current tab count as hidden, so showTab has to come
    // first for a widget on another tab.
    bool shows(const char* name) { return control<QWidget>(name)->isVisibleTo(dialog.data()); }
    void chooseScheduleType(ScheduleType type)
    {
        // What picking an entry from the list reports.
        Q_EMIT control<QComboBox>("scheduleType")->activated(int(type));
    }

    // Declared before launcher because the launcher is built with it: members are created in this
    // order and destroyed in reverse, so the picker is there for the launcher's whole life.
    FakeFolderPicker picker;
    std::unique_ptr<DialogLauncher> launcher;
    // A QPointer, since the dialog is deleted on its own after closing and the tests check for
    // exactly that.
    QPointer<JobSettingsDialog> dialog;
};

// Saves and waits until the holder has stored the job.
SyncJob saveAndReload(Start& start, Opened& opened, qint64 jobId)
{
    // The copy is taken before the click and the wait ends once the stored job differs from it.
    // The save must therefore change at least one field; one that changes nothing runs into the 5
    // second limit and ends the program.
    const SyncJob before = start.storedJob(jobId);
    opened.save();
    // A dialog still visible means the save was refused, so waiting for the store would be
    // pointless.
    if (opened.dialog && opened.dialog->isVisible())
        qFatal("the dialog stayed open");
    if (!QTest::qWaitFor([&] { return !(start.storedJob(jobId) == before); }, 5000))
        qFatal("the save stored nothing");
    return start.storedJob(jobId);
}

}  // namespace

class TestJobSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnTheFirstTabAndTheTitleFollowsTheName()
    {
        Start start;
        Opened opened(start, cronJobId);
        QCOMPARE(opened.control<QTabWidget>("tabs")->currentIndex(), 0);
        QCOMPARE(opened.control<ElidedLabel>("title")->text(), QStringLiteral("Propiedades: Servidor Código"));
        auto* name = opened.control<QLineEdit>("name");
        QTest::keyClicks(name, QStringLiteral(" 2"));
        QCOMPARE(opened.control<ElidedLabel>("title")->text(), QStringLiteral("Propiedades: Servidor Código 2"));
        QCOMPARE(opened.dialog->currentJob().name(), QStringLiteral("Servidor Código 2"));

        // A name wider than the dialog is cut in the title, whole in its
        // tooltip; the close control stays in the dialog.
        name->setText(QStringLiteral("W").repeated(100));
        // Resizing and eliding happen when the event loop runs, so the checks on the shown text
        // need one short turn of it.
        QTest::qWait(1);  // the layout follows the new title
        auto* title = opened.control<ElidedLabel>("title");
        QCOMPARE(title->text(), QStringLiteral("Propiedades: ") + QStringLiteral("W").repeated(100));
        // Wrapped to fit the screen: the same text without its breaks.
        QCOMPARE(QTextDocumentFragment::fromHtml(title->toolTip()).toPlainText().remove(QLatin1Char('\n')), title->text());
        // text() still holds the full title while shownText() is the cut one, which ends in the
        // ellipsis character U+2026.
        QVERIFY(title->shownText().endsWith(QChar(0x2026)));
        // The window title is shortened by a separate limit of 80 characters, ellipsis included;
        // the full one would be 13 characters of prefix plus 100 of name.
        QVERIFY(opened.dialog->windowTitle().size() <= 80);
        QVERIFY(opened.dialog->windowTitle().endsWith(QChar(0x2026)));
        auto* close = opened.control<QWidget>("closeButton");
        // Maps the button's right edge into the dialog's coordinates. A title that demanded its
        // full width would push this edge past the dialog's own.
        QVERIFY(close->mapTo(opened.dialog.data(), QPoint(close->width(), 0)).x() <= opened.dialog->width());
    }

    void nullScheduleTypeShowsDailyAndSavesNull()
    {
        Start start;
        // In copyWith a field that is left out keeps its value, while an empty optional that is
        // passed sets it to null. The sample's typed expression stays, so this is an active
        // schedule with an expression and no type.
        start.store(start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>()}));
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        QVERIFY(opened.shows("scheduleType"));
        QCOMPARE(opened.control<QComboBox>("scheduleType")->currentText(), QStringLiteral("Diariamente"));
        QVERIFY(!opened.shows("startTime"));
        QVERIFY(!opened.shows("weekDays"));
        // An edit unrelated to the schedule gives the save something to store, so the null type
        // can be seen to come through unchanged although the list shows the daily entry.
        opened.control<QCheckBox>("onIdle")->click();
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.scheduleType(), std::optional<ScheduleType>());
        QVERIFY(saved.autoSyncOnIdle());
    }

    void weeklyNeedsADayAndStoresTheDaysSorted()
    {
        Start start;
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        QVERIFY(!opened.shows("weekDays"));
        opened.chooseScheduleType(ScheduleType::weekly);
        QVERIFY(opened.shows("weekDays"));
        QVERIFY(opened.shows("startTime"));
        NoticeBar* notice = opened.dialog->notice();
        // Shortened so that the notice goes away by itself within the wait below.
        notice->setDuration(std::chrono::milliseconds(50));
        opened.save();
        QVERIFY(opened.dialog->isVisible());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Debe seleccionar al menos un día de la semana."));
        // A refused save must not throw the draft away: the type chosen before it is still there.
        QCOMPARE(opened.dialog->currentJob().scheduleType(), std::optional<ScheduleType>(ScheduleType::weekly));
        QTRY_VERIFY(!notice->isVisible());

        // Clicked in the order 2, 1 so that the stored "1,2" proves sorting and not just the order
        // of the clicks.
        QTest::mouseClick(opened.control<QPushButton>("day2"), Qt::LeftButton);  // "M"
        QTest::mouseClick(opened.control<QPushButton>("day1"), Qt::LeftButton);  // "L"
        QVERIFY(opened.control<QPushButton>("day1")->isChecked());
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.scheduleType(), std::optional<ScheduleType>(ScheduleType::weekly));
        QCOMPARE(saved.scheduleDaysOfWeek(), std::optional<QString>(QStringLiteral("1,2")));
        // The fields wrote the expression at the 21:00 shown, stored with the type.
        QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("0 21 * * 1,2")));
    }

    void switchingTheScheduleOffKeepsItsFields()
    {
        Start start;
        start.store(start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>(ScheduleType::monthly),
                                                         .scheduleStartTime = std::optional<QString>("08:30")}));
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        QVERIFY(opened.control<ToggleSwitch>("scheduleSwitch")->isChecked());
        QCOMPARE(opened.control<QComboBox>("scheduleType")->currentText(), QStringLiteral("Mensualmente"));
        opened.control<ToggleSwitch>("scheduleSwitch")->click();
        QVERIFY(!opened.shows("scheduleType"));
        QVERIFY(!opened.shows("startTime"));
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QVERIFY(!saved.isScheduleActive());
        QCOMPARE(saved.scheduleType(), std::optional<ScheduleType>(ScheduleType::monthly));
        QCOMPARE(saved.scheduleStartTime(), std::optional<QString>("08:30"));
        // Ready for the day the switch goes on again: the day of the month it was saved on.
        const int day = std::min(QDate::currentDate().day(), 28);
        // The day is capped at 28 so that the schedule has a run in every month: saved on the 15th
        // it gives "30 8 15 * *", saved on the 31st "30 8 28 * *".
        QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("30 8 %1 * *").arg(day)));
    }

    void fieldsWriteTheExpressionShownUnderThem()
    {
        Start start;
        start.store(start.storedJob(cronJobId).copyWith({.scheduleStartTime = std::optional<QString>("07:05")}));
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        auto* preview = opened.control<QLabel>("cronPreview");
        // No type yet: the stored expression is one typed by hand, shown in "Avanzado".
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: */5 * * * *"));
        QCOMPARE(opened.control<QLineEdit>("advancedCron")->text(), QStringLiteral("*/5 * * * *"));

        opened.chooseScheduleType(ScheduleType::daily);
        // Cron puts the minute first and the numbers lose their leading zeros, so 07:05 becomes "5
        // 7".
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: 5 7 * * *"));
        QVERIFY(opened.control<QLineEdit>("advancedCron")->text().isEmpty());
        opened.chooseScheduleType(ScheduleType::weekly);
        // A weekly schedule without days has no expression at all; it does not fall back to
        // running daily.
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: ninguna"));
        for (const char* day : {"day5", "day1", "day3", "day7"})
            opened.control<QPushButton>(day)->click();
        // Day 7 of the chips is Sunday, which the expression writes as 0. After sorting it comes
        // first: the clicks 5, 1, 3, 7 end as "0,1,3,5".
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: 5 7 * * 0,1,3,5"));
        opened.control<QPushButton>("day7")->click();
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: 5 7 * * 1,3,5"));

        opened.chooseScheduleType(ScheduleType::monthly);
        QVERIFY(opened.shows("scheduleNote"));
        QVERIFY(opened.control<QLabel>("scheduleNote")->text().contains(QStringLiteral("el día en que se guarda")));
        opened.chooseScheduleType(ScheduleType::startup);
        // Running at start-up does not go by the clock, so there is neither an expression nor a
        // start time to show.
        QCOMPARE(preview->text(), QStringLiteral("Expresión cron: ninguna"));
        QVERIFY(!opened.shows("startTime"));

        // Going back to weekly finds the days chosen earlier: passing through monthly and start-up
        // must not clear them. The saved "1,3,5" depends on that.
        opened.chooseScheduleType(ScheduleType::weekly);
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("5 7 * * 1,3,5")));
        QCOMPARE(saved.scheduleDaysOfWeek(), std::optional<QString>(QStringLiteral("1,3,5")));
    }

    void advancedExpressionIsCheckedByTheSchedulersParser_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        // Each row breaks another rule of the parser: a step of 0, too few fields, and a range
        // that runs backwards. The full message is compared, field name and quoted text included.
        QTest::newRow("step 0") << QStringLiteral("*/0 * * * *")
                                << QStringLiteral("Campo de minutos \"*/0\": el paso debe ser un número entero de al menos 1");
        QTest::newRow("three fields") << QStringLiteral("0 8 *")
                                      << QStringLiteral("la expresión tiene 3 campos y necesita al menos 5");
        QTest::newRow("backward range") << QStringLiteral("0 18-8 * * *")
                                        << QStringLiteral("Campo de horas \"18-8\": el rango empieza en un número "
                                                          "mayor que su final");
    }

    void advancedExpressionIsCheckedByTheSchedulersParser()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        Start start;
        // With the daily type stored, the fields write the expression and the advanced box starts
        // empty, so the typed text is the whole content of the box.
        start.store(start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>(ScheduleType::daily),
                                                         .scheduleStartTime = std::optional<QString>("07:05")}));
        const SyncJob before = start.storedJob(cronJobId);
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        auto* advanced = opened.control<QLineEdit>("advancedCron");
        QTest::keyClicks(advanced, typed);
        QVERIFY(opened.shows("cronError"));
        QCOMPARE(opened.control<QLabel>("cronError")->text(), error);

        // Nothing is saved while it stands.
        NoticeBar* notice = opened.dialog->notice();
        opened.save();
        QVERIFY(opened.dialog->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Expresión cron inválida: ") + error);
        // A store that went ahead in spite of the refusal would finish in the background, so it
        // gets some time to show before the comparison.
        QTest::qWait(50);
        QCOMPARE(start.storedJob(cronJobId), before);

        // Corrected: stored as typed, and the fields no longer write it.
        advanced->selectAll();
        // Typing over the selection replaces the faulty text. With a valid expression the error
        // line goes at once, before any save.
        QTest::keyClicks(advanced, QStringLiteral("*/15 8-18 * * 1-5"));
        QVERIFY(!opened.shows("cronError"));
        QCOMPARE(opened.control<QLabel>("cronPreview")->text(), QStringLiteral("Expresión cron: */15 8-18 * * 1-5"));
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("*/15 8-18 * * 1-5")));
        // An expression typed by hand clears the type, which marks the schedule as no longer
        // written by the fields. The start time is kept, ready for when a type is chosen again.
        QCOMPARE(saved.scheduleType(), std::optional<ScheduleType>());
        QCOMPARE(saved.scheduleStartTime(), std::optional<QString>("07:05"));
    }

    // What is saved is what is shown: switching the schedule on, or choosing
    // a type that runs by the clock, shows and stores a start time, and the
    // saved schedule always has the expression it runs by.
    void switchingOnOrChoosingATypeStoresWhatIsShown_data()
    {
        QTest::addColumn<std::optional<ScheduleType>>("chosen");  // none: only the switch
        QTest::addColumn<std::optional<ScheduleType>>("savedType");
        QTest::addColumn<QString>("expressionStart");  // empty: no expression
        QTest::newRow("switched on") << std::optional<ScheduleType>() << std::optional<ScheduleType>(ScheduleType::daily)
                                     << QStringLiteral("0 21 * * *");
        QTest::newRow("daily") << std::optional<ScheduleType>(ScheduleType::daily)
                               << std::optional<ScheduleType>(ScheduleType::daily) << QStringLiteral("0 21 * * *");
        // Only the beginning is given for the monthly and the single run, because the remaining
        // fields depend on the date of the test.
        QTest::newRow("monthly") << std::optional<ScheduleType>(ScheduleType::monthly)
                                 << std::optional<ScheduleType>(ScheduleType::monthly) << QStringLiteral("0 21 ");
        QTest::newRow("once") << std::optional<ScheduleType>(ScheduleType::once)
                              << std::optional<ScheduleType>(ScheduleType::once) << QStringLiteral("0 21 ");
        QTest::newRow("at start-up") << std::optional<ScheduleType>(ScheduleType::startup)
                                     << std::optional<ScheduleType>(ScheduleType::startup) << QString();
    }

    void switchingOnOrChoosingATypeStoresWhatIsShown()
    {
        QFETCH(std::optional<ScheduleType>, chosen);
        QFETCH(std::optional<ScheduleType>, savedType);
        QFETCH(QString, expressionStart);
        Start start;
        // Starts from an inactive schedule with no type, no start time and no expression. The
        // expression goes through withCronExpression, so anything found in the saved job was put
        // there by the dialog.
        start.store(scheduleCron::withCronExpression(
            start.storedJob(cronJobId).copyWith({.isScheduleActive = false,
                                                 .scheduleType = std::optional<ScheduleType>(),
                                                 .scheduleStartTime = std::optional<QString>()}),
            std::nullopt));
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        // The switch alone must already be enough for a valid schedule; the first row makes no
        // further choice and expects the daily type at 21:00.
        opened.control<ToggleSwitch>("scheduleSwitch")->click();
        QVERIFY(opened.shows("scheduleType"));
        if (chosen)
            opened.chooseScheduleType(*chosen);
        // The start-up row is the only one without an expression, and the same condition decides
        // whether the start time has to be visible.
        const bool byTheClock = !expressionStart.isEmpty();
        QCOMPARE(opened.shows("startTime"), byTheClock);
        if (byTheClock)
            QCOMPARE(opened.control<QLabel>("startTimeValue")->text(), QStringLiteral("21:00"));

        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QVERIFY(saved.isScheduleActive());
        QCOMPARE(saved.scheduleType(), savedType);
        if (!byTheClock) {
            QCOMPARE(saved.cronExpression(), std::optional<QString>());
            // For the start-up type the missing expression is the correct result, so the checks on
            // time and expression do not apply.
            return;
        }
        QCOMPARE(saved.scheduleStartTime(), std::optional<QString>(QStringLiteral("21:00")));
        QVERIFY(saved.cronExpression().has_value());
        QVERIFY2(saved.cronExpression()->startsWith(expressionStart), qPrintable(*saved.cronExpression()));
        // The saved text is put through the schedule's own check as well, where an empty optional
        // means that no error was found.
        QCOMPARE(scheduleCron::expressionError(*saved.cronExpression()), std::optional<QString>());
    }

    // An active schedule with nothing to run by is never saved: one stored so
    // opens as the daily schedule shown, and one whose typed expression is
    // emptied is refused.
    void anActiveScheduleIsNeverSavedWithoutAnExpression()
    {
        Start start;
        // Leaves the schedule switched on with neither type nor expression, a state the dialog
        // itself does not save.
        start.store(scheduleCron::withCronExpression(
            start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>()}), std::nullopt));
        {
            // The inner block closes the first dialog before the job is stored anew and opened a
            // second time.
            Opened opened(start, cronJobId);
            QCOMPARE(opened.control<QLabel>("cronPreview")->text(), QStringLiteral("Expresión cron: 0 21 * * *"));
            // Saved without touching a control: opening has already completed the draft with the
            // daily type and its expression, so the record differs from the stored one.
            const SyncJob saved = saveAndReload(start, opened, cronJobId);
            QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("0 21 * * *")));
            QCOMPARE(saved.scheduleType(), std::optional<ScheduleType>(ScheduleType::daily));
        }

        start.store(scheduleCron::withCronExpression(
            start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>()}),
            QStringLiteral("*/5 * * * *")));
        const SyncJob before = start.storedJob(cronJobId);
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        auto* advanced = opened.control<QLineEdit>("advancedCron");
        QCOMPARE(advanced->text(), QStringLiteral("*/5 * * * *"));
        advanced->selectAll();
        QTest::keyClick(advanced, Qt::Key_Backspace);
        // Emptying the box does not bring the daily default back: the person removed the
        // expression, so the preview says there is none and the save below is refused.
        QCOMPARE(opened.control<QLabel>("cronPreview")->text(), QStringLiteral("Expresión cron: ninguna"));
        opened.save();
        QVERIFY(opened.dialog->isVisible());
        QCOMPARE(opened.dialog->notice()->text(),
                 QStringLiteral("La programación activa necesita una hora de inicio o una expresión cron válida."));
        QTest::qWait(50);
        QCOMPARE(start.storedJob(cronJobId), before);
    }

    // With every line the schedule section can show at once and a message
    // under the tabs, the section scrolls: no widget is laid over another or
    // squeezed below its size. Run at 100 % and, as its own test, at 200 %.
    void theScheduleSectionNeverOverlaps()
    {
        Start start;
        // Weekly without any day, together with the faulty expression typed below, brings up the
        // day row, the time, the notes and the error line in one go, the tallest state of the
        // section.
        start.store(start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>(ScheduleType::weekly),
                                                         .scheduleStartTime = std::optional<QString>("07:05"),
                                                         .scheduleDaysOfWeek = std::optional<QString>()}));
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Programación"));
        QTest::keyClicks(opened.control<QLineEdit>("advancedCron"), QStringLiteral("0 18-8 * * *"));
        QVERIFY(opened.shows("cronError"));
        NoticeBar* notice = opened.dialog->notice();
        // Long enough to keep the message visible during all measurements, since it takes its
        // space from the tabs above it.
        notice->setDuration(std::chrono::seconds(30));
        opened.save();
        QVERIFY(notice->isVisible());
        QTest::qWait(50);  // the layouts settle

        QWidget* dialog = opened.dialog.data();
        // Brings widgets with different parents into the dialog's coordinates, without which their
        // rectangles could not be compared.
        const auto rectIn = [dialog](QWidget* widget) { return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size()); };
        // A widget holding a layout (the start time's field) needs what its layout needs.
        const auto neededHeight = [](QWidget* widget) {
            // A label that wraps needs a height that depends on its width, so it is asked for the
            // width it really got. For other widgets the minimum size hint is the measure.
            const int own = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                                        : widget->minimumSizeHint().height();
            return qMax(own, widget->layout() ? widget->layout()->minimumSize().height() : 0);
        };
        // Checks the size of each widget and then each pair once, 36 pairs for 9 rows. QVERIFY2
        // returns from the lambda only, so the test asks currentTestFailed afterwards before it
        // goes on.
        const auto laidOutApart = [&](const QList<QWidget*>& widgets) {
            for (qsizetype i = 0; i < widgets.size(); ++i) {
                QWidget* one = widgets[i];
                const QString name = one->objectName() + QLatin1Char(' ') + one->metaObject()->className();
                QVERIFY2(one->height() >= neededHeight(one) && one->width() >= one->minimumSizeHint().width(),
                         qPrintable(name));
                for (qsizetype j = i + 1; j < widgets.size(); ++j)
                    QVERIFY2(!rectIn(one).intersects(rectIn(widgets[j])),
                             qPrintable(name + QStringLiteral(" / ") + widgets[j]->objectName()));
            }
        };
        QList<QWidget*> rows{opened.control<QWidget>("scheduleSwitch")};
        auto* details = opened.control<QWidget>("scheduleDetails");
        for (int i = 0; i < details->layout()->count(); ++i) {
            QWidget* row = details->layout()->itemAt(i)->widget();
            // An item can be a spacer or a nested layout, for which widget() is null; hidden rows
            // take no space and are left out.
            if (row && row->isVisibleTo(dialog))
                rows.append(row);
        }
        // Guards against passing on too little: if rows were missing or hidden, the comparison of
        // pairs would succeed without having tested the crowded state.
        QVERIFY(rows.size() >= 9);
        laidOutApart(rows);
        laidOutApart({opened.control<QWidget>("tabs"), notice, opened.control<QWidget>("save")});
        if (QTest::currentTestFailed())
            return;
        // Every day is whole, inside its row.
        auto* days = opened.control<QWidget>("weekDays");
        for (int day = 1; day <= 7; ++day) {
            auto* chip = opened.control<QWidget>(QStringLiteral("day%1").arg(day).toLatin1().constData());
            // The chips have a fixed size, so a row that is too narrow would show as chips
            // sticking out of it, which the next check catches.
            QCOMPARE(chip->size(), QSize(40, 36));
            QVERIFY(rectIn(days).contains(rectIn(chip)));
        }
        // The section scrolls to its last line.
        auto* error = opened.control<QWidget>("cronError");
        // Climbs from the details to the section's page, then to the viewport and then to the
        // scroll area. Another container between them changes the number of steps; the cast then
        // gives null and the check below reports it.
        auto* scroll = qobject_cast<QScrollArea*>(details->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(error);
        // The whole error line must lie inside the visible part after scrolling, not just its
        // upper edge.
        QVERIFY(scroll->viewport()->rect().contains(QRect(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size())));
        // Writes a picture only when the variable names a folder. The pixel ratio in the name
        // keeps the runs at 100 % and 200 % from overwriting each other.
        if (const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS"); !folder.isEmpty())
            dialog->grab().save(QDir(folder).filePath(QStringLiteral("settings-schedule-%1.png").arg(dialog->devicePixelRatio())));
    }

    void weekDayChipsEditTheStoredText()
    {
        Start start;
        // The stored text is out of order and has an empty piece between the commas. Reading must
        // skip the gap, and the first click must write a sorted list: "5,,3" plus day 1 becomes
        // "1,3,5".
        start.store(start.storedJob(cronJobId).copyWith(
            {.scheduleType = std::optional<ScheduleType>(ScheduleType::weekly),
             .scheduleDaysOfWeek = std::optional<QString>(QStringLiteral("5,,3"))}));
        Opened opened(start, cronJobId);
        QVERIFY(opened.control<QPushButton>("day3")->isChecked());
        QVERIFY(opened.control<QPushButton>("day5")->isChecked());
        QVERIFY(!opened.control<QPushButton>("day1")->isChecked());
        opened.control<QPushButton>("day1")->click();
        QCOMPARE(opened.dialog->currentJob().scheduleDaysOfWeek(), std::optional<QString>(QStringLiteral("1,3,5")));
        for (const char* day : {"day1", "day3", "day5"})
            opened.control<QPushButton>(day)->click();
        // Taking off the last day leaves a present but empty text, which is not the same as a
        // field set to null.
        QCOMPARE(opened.dialog->currentJob().scheduleDaysOfWeek(), std::optional<QString>(QString()));
        // No day left: a weekly schedule cannot be saved.
        opened.save();
        QVERIFY(opened.dialog->isVisible());
    }

    void startTimePicker_data()
    {
        QTest::addColumn<std::optional<QString>>("storedTime");
        QTest::addColumn<QString>("presetShown");
        QTest::addColumn<QTime>("picked");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<std::optional<QString>>("expected");
        // Without a stored time the picker starts at the default of 21:00, and confirming stores
        // the hour with two digits.
        QTest::newRow("9:00 confirmed") << std::optional<QString>() << "21:00" << QTime(9, 0) << true
                                        << std::optional<QString>("09:00");
        QTest::newRow("7:05 confirmed") << std::optional<QString>("21:30") << "21:30" << QTime(7, 5) << true
                                        << std::optional<QString>("07:05");
        // The picker's editor is moved to 9:00 before the cancel, so the unchanged 06:15 shows
        // that the value was dropped and not merely left alone.
        QTest::newRow("cancelled") << std::optional<QString>("06:15") << "06:15" << QTime(9, 0) << false
                                   << std::optional<QString>("06:15");
    }

    void startTimePicker()
    {
        QFETCH(std::optional<QString>, storedTime);
        QFETCH(QString, presetShown);
        QFETCH(QTime, picked);
        QFETCH(bool, confirm);
        QFETCH(std::optional<QString>, expected);
        Start start;
        start.store(start.storedJob(cronJobId).copyWith({.scheduleType = std::optional<ScheduleType>(ScheduleType::daily),
                                                         .scheduleStartTime = storedTime}));
        Opened opened(start, cronJobId);
        QCOMPARE(opened.control<QLabel>("startTimeValue")->text(), presetShown);

        QTime preset;
        // The click on the start time does not return until the picker has closed, so the answer
        // is queued beforehand and runs inside the picker's own event loop.
        QTimer::singleShot(0, [&] {
            auto* picker = qobject_cast<TimePickerDialog*>(QApplication::activeModalWidget());
            // Without a picker the preset stays an invalid time, whose text is empty, and the
            // comparison after the click fails.
            if (!picker)
                return;
            preset = picker->time();
            picker->editor()->setTime(picked);
            if (confirm)
                child<QPushButton>(picker, "accept")->click();
            else
                picker->reject();
        });
        opened.control<QPushButton>("startTime")->click();
        QCOMPARE(preset.toString(QStringLiteral("HH:mm")), presetShown);
        QCOMPARE(opened.dialog->currentJob().scheduleStartTime(), expected);
        // The label shows the default where no time is stored, so what is seen and what is
        // recorded can differ.
        QCOMPARE(opened.control<QLabel>("startTimeValue")->text(), expected.value_or(QStringLiteral("21:00")));
    }

    void pickerAnsweredAfterTheDialogHasGoneChangesNothing()
    {
        Start start;
        const SyncJob before = start.storedJob(cronJobId);
        Opened opened(start, cronJobId);
        // Gives the schedule a type that runs by the clock, so that there is a start time to
        // choose.
        opened.chooseScheduleType(ScheduleType::daily);
        QPointer<TimePickerDialog> picker;
        bool pickerWasOpen = false;
        // Runs while the start time's click is still waiting for the picker. Deleting the dialog
        // at that point means the waiting code comes back to an object that no longer exists and
        // must notice it.
        QTimer::singleShot(0, [&] {
            picker = qobject_cast<TimePickerDialog*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            pickerWasOpen = true;
            picker->editor()->setTime(QTime(9, 0));
            delete opened.dialog.data();  // takes the open picker with it
        });
        opened.control<QPushButton>("startTime")->click();
        // Without this flag the test could pass although no picker had ever opened, since both
        // pointers would be null.
        QVERIFY(pickerWasOpen);
        QVERIFY(!opened.dialog);
        QVERIFY(!picker);
        // The 9:00 set in the editor must not reach the store by way of the abandoned picker.
        QCOMPARE(start.storedJob(cronJobId), before);
    }

    void intervalStoresTheNumberTheTextSpells_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<int>>("stored");
        QTest::newRow("number") << "45" << std::optional<int>(45);
        QTest::newRow("not a number") << "abc" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        // The text counts only as a whole: "12x" is stored as no number, not as 12.
        QTest::newRow("digits then letters") << "12x" << std::optional<int>();
        QTest::newRow("the shortest interval") << "1" << std::optional<int>(1);
    }

    void intervalStoresTheNumberTheTextSpells()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<int>, stored);
        Start start;
        // A stored interval of 30 differs from every expected result, so a field that was not
        // written would be noticed.
        start.store(start.storedJob(cronJobId).copyWith({.autoSyncIntervalMinutes = std::optional<int>(30)}));
        Opened opened(start, cronJobId);
        auto* field = opened.control<QLineEdit>("interval");
        opened.showTab(QStringLiteral("Sincronización Automática"));
        QVERIFY(!opened.shows("interval"));
        // The interval is shown only once a trigger that uses it is on. This click also gives the
        // save a change of its own.
        opened.control<QCheckBox>("onNetwork")->click();
        QVERIFY(opened.shows("interval"));
        QCOMPARE(field->text(), QStringLiteral("30"));
        field->selectAll();
        // Clears the field with a key of its own, because typing an empty text over the selection
        // would leave the old number in place.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.autoSyncIntervalMinutes(), stored);
        QVERIFY(saved.autoSyncOnNetwork());
    }

    void intervalBelowOneMinuteIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("zero") << "0";
        // Two zeros have the value 0, so the refusal has to go by the number and not by the text
        // "0".
        QTest::newRow("zeros") << "00";
        QTest::newRow("negative") << "-3";
    }

    void intervalBelowOneMinuteIsRefused()
    {
        QFETCH(QString, typed);
        Start start;
        const SyncJob before = start.storedJob(cronJobId);
        Opened opened(start, cronJobId);
        opened.showTab(QStringLiteral("Sincronización Automática"));
        opened.control<QCheckBox>("onNetwork")->click();
        auto* field = opened.control<QLineEdit>("interval");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        opened.save();
        // The pointer is tested first because a save that was wrongly accepted may already have
        // deleted the dialog.
        QVERIFY(opened.dialog && opened.dialog->isVisible());
        QCOMPARE(opened.dialog->notice()->text(), QStringLiteral("El intervalo debe ser de al menos 1 minuto."));
        QTest::qWait(20);
        QCOMPARE(start.storedJob(cronJobId), before);

        // Mended: saved.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("2"));
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.autoSyncIntervalMinutes(), std::optional<int>(2));
    }

    void idleRowSaysWhereTheDesktopDoesNotTell_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("X11 tells") << true;
        QTest::newRow("no idle time here") << false;
    }

    // The holder's own idle source, over a fake reader of the desktop.
    void idleRowSaysWhereTheDesktopDoesNotTell()
    {
        QFETCH(bool, available);
        FakeIdleTime idleTime;
        idleTime.available = available;
        // The holder is put together by hand instead of through Start, because it has to run with
        // its triggers on and with the fake reader in place of the desktop's. The objects it
        // points to are declared before it and so are destroyed after it.
        test::UserFolders folders;
        AppDatabase database([dir = folders.dataFolder()] { return dir; });
        SyncScheduler scheduler(SyncScheduler::Seams{nullptr, [](const QString&) {}});
        UsbDetector usbDetector(nullptr, 3600000);
        SyncAppNotifier notifier(database, {.startTriggers = true,
                                            .scheduler = &scheduler,
                                            .usbDetector = &usbDetector,
                                            .sampleJobs = driveLetterSampleJobs(),
                                            .outsideChangeCheckMs = 0,
                                            .runSources = {.idleTime = &idleTime}});
        // The list of jobs has to be loaded before its first entry can be handed to the dialog
        // below.
        QCoro::waitFor(notifier.initialized());
        QCOMPARE(notifier.isIdleTimeAvailable(), available);

        FakeFolderPicker picker;
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(notifier, picker);
        // This test never saves, so the callback has nothing to do.
        launcher->showJobSettings(nullptr, notifier.state().jobs.first(), [](const SyncJob&) {});
        QPointer<JobSettingsDialog> dialog = openDialog<JobSettingsDialog>();
        QVERIFY(dialog);
        // Whatever the outcome, the next test opens its own dialog on its own holder.
        const auto cleanUp = qScopeGuard([&] {
            if (dialog)
                dialog->close();
            notifier.dispose();
            QCoro::waitFor(scheduler.shutdown());
            if (!QTest::qWaitFor([&] { return !usbDetector.isPolling(); }, 5000))
                qWarning("a drive poll outlived the test");
        });
        auto* tabs = child<QTabWidget>(dialog.data(), "tabs");
        tabs->setCurrentIndex(2);
        // Confirms that the fixed index 2 is still the tab meant here, since the note's visibility
        // depends on its page being the current one.
        QCOMPARE(tabs->tabText(2), QStringLiteral("Sincronización Automática"));
        auto* note = child<QLabel>(dialog.data(), "idleUnavailable");
        QCOMPARE(note->isVisibleTo(dialog.data()), !available);
        // The text is the same whether or not the note is shown; only its visibility follows the
        // desktop.
        QCOMPARE(note->text(), QStringLiteral("No disponible en este escritorio"));
    }

    void nullIntervalShowsTenWithoutStoringIt()
    {
        Start start;
        Opened opened(start, cronJobId);
        opened.control<QCheckBox>("onNetwork")->click();
        // The 10 is only a proposal on the screen. As nobody typed in the field, the save leaves
        // the interval null, so the record does not claim a choice the person never made.
        QCOMPARE(opened.control<QLineEdit>("interval")->text(), QStringLiteral("10"));
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.autoSyncIntervalMinutes(), std::optional<int>());
    }

    void fileChangesSetsBothFields()
    {
        Start start;
        Opened opened(start, cronJobId);
        auto* box = opened.control<QCheckBox>("onFileChanges");
        box->click();
        // One box stands for two fields of the record, and both have to follow it already in the
        // draft, before any save.
        QVERIFY(opened.dialog->currentJob().autoSyncOnFileChanges());
        QVERIFY(opened.dialog->currentJob().isRealTimeActive());
        SyncJob saved = saveAndReload(start, opened, cronJobId);
        QVERIFY(saved.autoSyncOnFileChanges());
        QVERIFY(saved.isRealTimeActive());

        Opened again(start, cronJobId);
        QVERIFY(again.control<QCheckBox>("onFileChanges")->isChecked());
        again.control<QCheckBox>("onFileChanges")->click();
        saved = saveAndReload(start, again, cronJobId);
        QVERIFY(!saved.autoSyncOnFileChanges());
        QVERIFY(!saved.isRealTimeActive());

        // A store with the two out of step shows the one that acts, and the
        // person's next change brings both in step.
        start.store(start.storedJob(cronJobId).copyWith({.isRealTimeActive = true, .autoSyncOnFileChanges = false}));
        Opened outOfStep(start, cronJobId);
        QVERIFY(outOfStep.control<QCheckBox>("onFileChanges")->isChecked());
        outOfStep.control<QCheckBox>("onFileChanges")->click();
        saved = saveAndReload(start, outOfStep, cronJobId);
        QVERIFY(!saved.autoSyncOnFileChanges());
        QVERIFY(!saved.isRealTimeActive());
    }

    void rulesTabEditsItsFields_data()
    {
        // The name serves twice: as the object name of the check box and as the field's key in the
        // map of the saved job. Both have to stay the same for this test to work.
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<bool>("defaultValue");
        QTest::newRow("one-hour difference") << QByteArray("ignoreOneHourDiff") << false;
        QTest::newRow("security attributes") << QByteArray("copySecurityAttributes") << false;
        QTest::newRow("locked files") << QByteArray("copyLockedFiles") << false;
        QTest::newRow("deletions") << QByteArray("propagateDeletions") << true;
        QTest::newRow("modifications") << QByteArray("propagateModifications") << true;
    }

    void rulesTabEditsItsFields()
    {
        QFETCH(QByteArray, box);
        QFETCH(bool, defaultValue);
        Start start;
        Opened opened(start, cronJobId);
        auto* check = opened.control<QCheckBox>(box.constData());
        QCOMPARE(check->isChecked(), defaultValue);
        check->click();
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        const QVariantMap fields = saved.toMap();
        // Each row starts from the expected default and clicks once, so the stored value must be
        // its opposite, for instance true for copyLockedFiles and false for propagateDeletions.
        QCOMPARE(fields.value(QString::fromLatin1(box)).toBool(), !defaultValue);
        // Nothing else of the rules moved.
        const QVariantMap before = start.storedJob(1).toMap();  // another sample job, all defaults
        for (const char* other : {"ignoreOneHourDiff", "copySecurityAttributes", "copyLockedFiles",
                                  "propagateDeletions", "propagateModifications"}) {
            if (box != other)
                QCOMPARE(fields.value(QLatin1String(other)), before.value(QLatin1String(other)));
        }
    }

    // On Linux the two Windows-minded rules say what they do here, under
    // their explanation and as the box's tooltip.
    void rulesSayWhatTheyMeanOnLinux_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("detail");
        QTest::newRow("security attributes") << QByteArray("copySecurityAttributes")
                                             << QStringLiteral("ACL POSIX y atributos extendidos")
                                             << QStringLiteral("un cambio solo en ellos cuenta como cambio");
        QTest::newRow("locked files") << QByteArray("copyLockedFiles") << QStringLiteral("se reintenta hasta 3 veces")
                                      << QStringLiteral("Sin esta opción se omite al primer cambio");
    }

    void rulesSayWhatTheyMeanOnLinux()
    {
        QFETCH(QByteArray, box);
        QFETCH(QString, meaning);
        QFETCH(QString, detail);
        Start start;
        Opened opened(start, cronJobId);
        // The note's object name is the box's name with "Note" added, for example
        // copyLockedFilesNote. The joined text is a temporary that lives until the call has ended,
        // which is long enough for the lookup.
        auto* note = opened.control<QLabel>((box + "Note").constData());
        QVERIFY2(note->text().contains(meaning), qPrintable(note->text()));
        const QString tip = opened.control<QCheckBox>(box.constData())->toolTip();
        QVERIFY2(tip.contains(detail), qPrintable(tip));
        // Note and box carry the same explanation, so hovering over either one tells the same.
        QCOMPARE(note->toolTip(), tip);
    }

    void closingWithoutSavingChangesNothing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancelar") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("Escape") << 2;
    }

    void closingWithoutSavingChangesNothing()
    {
        QFETCH(int, how);
        Start start;
        const SyncJob before = start.storedJob(cronJobId);
        {
            Opened opened(start, cronJobId);
            // Edits on several tabs are made first, so that a close which stored even a part of
            // the draft would show in the comparison at the end.
            QTest::keyClicks(opened.control<QLineEdit>("name"), QStringLiteral(" editado"));
            opened.control<ToggleSwitch>("scheduleSwitch")->click();
            opened.control<QCheckBox>("copyLockedFiles")->click();
            opened.control<QCheckBox>("onFileChanges")->click();
            if (how == 0) {
                // The button is looked up by its label among all push buttons of the dialog, so
                // this row also depends on the wording.
                for (QPushButton* button : opened.dialog->findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("Cancelar"))
                        button->click();
                }
            } else if (how == 1) {
                opened.control<QAbstractButton>("closeButton")->click();
            } else {
                QTest::keyClick(opened.dialog, Qt::Key_Escape);
            }
            // All three ways must end in the dialog being deleted and not only hidden. The
            // deletion comes a little later, hence the repeated check.
            QTRY_VERIFY(!opened.dialog);
        }
        QCOMPARE(start.storedJob(cronJobId), before);
    }

    void nameTheStoreWouldRefuseKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        // One character above the limit of 100. The field has to accept the long text for the save
        // to be able to refuse it.
        QTest::newRow("101 characters") << QString(101, QLatin1Char('x'));
    }

    void nameTheStoreWouldRefuseKeepsTheDialogOpen()
    {
        QFETCH(QString, name);
        Start start;
        const SyncJob before = start.storedJob(cronJobId);
        Opened opened(start, cronJobId);
        auto* field = opened.control<QLineEdit>("name");
        field->selectAll();
        // For the row with the empty name this key does the whole work, as the typing that follows
        // adds nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        opened.save();
        QVERIFY(opened.dialog->isVisible());
        QVERIFY(opened.dialog->notice()->isVisible());
        QCOMPARE(opened.dialog->notice()->text(),
                 QStringLiteral("El nombre de la tarea debe tener entre 1 y 100 caracteres."));
        QCOMPARE(start.storedJob(cronJobId), before);
    }

    void saveKeepsWhatARunStoredWhileTheDialogWasOpen()
    {
        Start start;
        Opened opened(start, cronJobId);
        QTest::keyClicks(opened.control<QLineEdit>("name"), QStringLiteral(" B"));
        opened.control<QCheckBox>("ignoreOneHourDiff")->click();
        // A run ends while the dialog is open.
        const QDateTime ended = QDateTime::currentDateTime().addSecs(-5);
        // Changes the record behind the dialog's back: the draft still has the old status and
        // time, and saving it whole would undo what the run recorded.
        start.store(start.storedJob(cronJobId).copyWith(
            {.status = JobStatus::synced, .lastSyncTime = std::optional<QDateTime>(ended)}));

        // The comparison copy inside saveAndReload is taken after the run's change, so the wait
        // ends with the dialog's own save and not with the run's.
        const SyncJob saved = saveAndReload(start, opened, cronJobId);
        QCOMPARE(saved.name(), QStringLiteral("Servidor Código B"));
        QVERIFY(saved.ignoreOneHourDiff());
        QCOMPARE(saved.status(), JobStatus::synced);
        QVERIFY(saved.lastSyncTime().has_value());
        // Compared in whole seconds, so the result does not depend on whether the store keeps the
        // milliseconds.
        QCOMPARE(saved.lastSyncTime()->toSecsSinceEpoch(), ended.toSecsSinceEpoch());
        QCOMPARE(saved.cronExpression(), std::optional<QString>(QStringLiteral("*/5 * * * *")));
    }

    void mergeTakesOnlyTheChangedFields()
    {
        SyncJobData data;
        data.id = 7;
        data.name = QStringLiteral("A");
        // Deliberately not changed by the edit below. The stored record later turns it off, and
        // the merge has to keep that newer value instead of bringing back the one the dialog
        // opened with.
        data.isRealTimeActive = true;
        const SyncJob opened(data);
        const SyncJob edited = opened.copyWith({.name = QStringLiteral("B"), .copyLockedFiles = true});
        const SyncJob stored = opened.copyWith({.status = JobStatus::error, .isRealTimeActive = false,
                                                .copyLockedFiles = false});
        // The merge compares the edited job with the one opened and carries only the differences
        // over to the stored one. The name "B" and copyLockedFiles come from the edit; the error
        // status and the real-time flag turned off come from the store.
        const SyncJob merged = mergeDialogEdits(opened, edited, stored);
        QCOMPARE(merged, stored.copyWith({.name = QStringLiteral("B"), .copyLockedFiles = true}));
    }
};

// Supplies the main function that runs the slots of the class. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestJobSettingsDialog)
#include "tst_job_settings_dialog.moc"
