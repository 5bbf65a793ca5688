/*
 * Edits a working copy of one job in four tabs and hands it to a save callback. The controls
 * report to _updateJob, which applies the change to the copy, lets scheduleCron bring the
 * expression in line with the schedule fields and calls _refresh to redraw. The hand-written cron
 * field goes through _typeExpression instead, because a typed expression replaces the schedule
 * type. _refresh sets the controls with their signals blocked, so a redraw is not taken for an
 * edit. The callback runs only from _save, once its checks have passed; closing or cancelling
 * drops the copy.
 */
#include "ui/dialogs/JobSettingsDialog.h"

#include "store/RecordValidation.h"
#include "triggers/ScheduleCron.h"
#include "ui/dialogs/DialogIcons.h"
#include "ui/dialogs/DialogStyle.h"
#include "ui/dialogs/NoticeBar.h"
#include "ui/dialogs/ScheduleFields.h"
#include "ui/dialogs/TimePickerDialog.h"
#include "ui/dialogs/ToggleSwitch.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/LongText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using scheduleFields::formatStartTime;
using scheduleFields::formatWeekDays;
using scheduleFields::parseInterval;
using scheduleFields::parseStartTime;
using scheduleFields::parseWeekDays;

// Monday first. Days are numbered 1 to 7, so the letter of a day is at index day - 1: day 3,
// miércoles, is X at index 2.
const QStringList dayLetters = {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("X"), QStringLiteral("J"),
                                QStringLiteral("V"), QStringLiteral("S"), QStringLiteral("D")};

// In the order of ScheduleType.
const QStringList scheduleLabels = {QStringLiteral("Diariamente"),          QStringLiteral("Semanalmente"),
                                    QStringLiteral("Mensualmente"),         QStringLiteral("Solo una vez"),
                                    QStringLiteral("Al iniciar el sistema"), QStringLiteral("Al iniciar sesión"),
                                    QStringLiteral("Cuando esté inactivo")};

// Shared by the label, the time picker and withShownSchedule. They must agree, or the time stored
// for an untouched field would differ from the one on screen.
const QString shownStartTimeWhileNull = QStringLiteral("21:00");

// A tab's page scrolls: the dialog keeps its size, and a page that grows
// (a message under a field, a larger scale) is never squeezed below what
// its widgets need, where they would overlap.
QWidget* page(QVBoxLayout*& layout)
{
    // The caller gets two things: the scroll area, to add as the tab, and through `layout` the
    // layout of the widget inside it, to fill with controls.
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("dialogContent"));
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(14);
    auto* scroll = new QScrollArea;
    scroll->setWidget(widget);
    // The page follows the width of the viewport. With the horizontal bar switched off, this is
    // what makes the wrapped texts break instead of running out of view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// A caption over a text that cannot be edited but can be selected with the mouse, so that a path
// can be copied.
QWidget* readOnlyLine(const QString& title, const QString& value)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(dialogStyle::caption(title));
    auto* text = new QLabel(value);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    return box;
}

// False for a null type too, since an empty optional equals none of the four. withShownSchedule
// and _refresh both ask here, so a default time is stored for just those types whose start time is
// on screen.
bool startTimeShown(std::optional<ScheduleType> type)
{
    return type == ScheduleType::daily || type == ScheduleType::weekly || type == ScheduleType::monthly
        || type == ScheduleType::once;
}

// The change with what the dialog shows for a schedule made explicit, so
// that what is saved is what is shown: a schedule switched on with neither
// a type nor an expression is the "Diariamente" shown, and a type run by
// the clock gets the start time shown while none is stored.
SyncJob::Changes withShownSchedule(const SyncJob& job, SyncJob::Changes change)
{
    // Both values are read as they will be once the change is applied, so the rules below judge
    // the resulting schedule and not the old one.
    const bool active = change.isScheduleActive.value_or(job.isScheduleActive());
    std::optional<ScheduleType> type = change.scheduleType.valueOr(job.scheduleType());
    if (active && !type && !job.cronExpression()) {
        type = ScheduleType::daily;
        change.scheduleType = std::optional<ScheduleType>(type);
    }
    // Comes after the type is settled, so a schedule that has just become daily gets its time as
    // well. It does not look at `active`: choosing a type is enough to store the time.
    if (startTimeShown(type) && !change.scheduleStartTime.valueOr(job.scheduleStartTime()))
        change.scheduleStartTime = std::optional<QString>(shownStartTimeWhileNull);
    // Only the change is completed here. The expression that belongs to the new fields is written
    // later, by applyScheduleFields.
    return change;
}

// What the chosen type means for the runs, where the expression alone does not say it.
QString typeNote(std::optional<ScheduleType> type)
{
    // A null type means a hand-typed expression or no schedule yet, and neither needs a note.
    if (!type)
        return QString();
    // Daily and weekly fall to the default: their expression already tells the whole schedule.
    // _refresh hides the label when the text is empty.
    switch (*type) {
    case ScheduleType::monthly:
        return QStringLiteral("Se ejecuta cada mes el día en que se guarda la programación "
                              "(si es del 29 al 31, el día 28).");
    case ScheduleType::once:
        return QStringLiteral("Se ejecuta una sola vez, la próxima vez que llegue la hora; "
                              "después la programación se desactiva.");
    case ScheduleType::startup:
    case ScheduleType::login:
    case ScheduleType::idle:
        return QStringLiteral("Esta opción no depende de la hora: no lleva expresión cron.");
    default:
        return QString();
    }
}

}  // namespace

// The copy is completed before any tab is built, because the builders read the name, the paths,
// the interval and the advanced expression straight from it, and _refresh does not set those texts
// again.
JobSettingsDialog::JobSettingsDialog(const SyncJob& job, SaveAction onSave, QWidget* parent, bool idleTimeAvailable)
    : QDialog(parent), _currentJob(job), m_onSave(std::move(onSave)), m_idleTimeAvailable(idleTimeAvailable)
{
    dialogStyle::applyTo(this);
    // A schedule stored switched on with nothing to run by opens as what is shown.
    if (_currentJob.isScheduleActive() && !_currentJob.scheduleType() && !_currentJob.cronExpression())
        _currentJob = scheduleCron::applyScheduleFields(_currentJob.copyWith(withShownSchedule(_currentJob, {})),
                                                        QDateTime::currentDateTime());

    // A job's name can be longer than the dialog is wide: cut, whole in the tooltip.
    m_title = new ElidedLabel;
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(dialogStyle::titleFont(18));
    m_title->setHintsTextWidth(true);
    m_title->setTooltipFollowsText(true);
    QToolButton* close = iconButton(DialogIcon::close, QColor(dialogStyle::muted), QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Cerrar"));
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(close);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setDocumentMode(false);
    // The builders create the widgets that _refresh draws, so all four must run before it is first
    // called. None of them triggers an edit: each text field gets its first text before its signal
    // is connected.
    m_tabs->addTab(_buildTaskTab(), QStringLiteral("Tarea"));
    m_tabs->addTab(_buildScheduleTab(), QStringLiteral("Programación"));
    m_tabs->addTab(_buildAutoSyncTab(), QStringLiteral("Sincronización Automática"));
    m_tabs->addTab(_buildRulesTab(), QStringLiteral("Reglas de Sincronización"));
    m_tabs->setCurrentIndex(0);

    m_notice = new NoticeBar;
    auto* cancel = dialogStyle::textButton(QStringLiteral("Cancelar"));
    auto* save = dialogStyle::filledButton(QStringLiteral("Guardar"));
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);  // Enter in a field saves
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);
    layout->addLayout(titleRow);
    // The only row with stretch. The dialog has a fixed size, so the height a notice needs is
    // taken from the tabs.
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_notice);
    layout->addLayout(actions);
    setFixedSize(680, 580);

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &JobSettingsDialog::_save);
    // The first drawing: the switch, the check boxes, the day chips and the schedule labels have
    // no state of their own until now.
    _refresh();
}

// The path for every edit except the hand-written expression. The expression is rewritten after
// each change, so the preview follows the fields at once. The present time is passed in because a
// one-time schedule depends on it: its expression names the next occurrence from now.
void JobSettingsDialog::_updateJob(const SyncJob::Changes& change)
{
    _currentJob = scheduleCron::applyScheduleFields(_currentJob.copyWith(change), QDateTime::currentDateTime());
    _refresh();
}

// Text that is not valid changes only the message; an emptied field gives the schedule back to the
// fields; a valid expression takes it over and clears the type. Surrounding spaces do not count,
// so a field with only spaces is an empty one.
void JobSettingsDialog::_typeExpression(const QString& text)
{
    const QString expression = text.trimmed();
    // Empty text is not an error here: it means that no expression is written by hand.
    m_advancedError = expression.isEmpty() ? std::nullopt : scheduleCron::expressionError(expression);
    m_cronError->setText(m_advancedError.value_or(QString()));
    m_cronError->setVisible(m_advancedError.has_value());
    // While the text is faulty, as it often is halfway through typing, the copy and the preview
    // keep the last accepted schedule. m_advancedError stays set so that _save can refuse.
    if (m_advancedError)
        return;
    if (expression.isEmpty()) {
        // Emptied: the fields' expression again, or none without a type.
        if (!_currentJob.scheduleType())
            _currentJob = scheduleCron::withCronExpression(_currentJob, std::nullopt);
        _refresh();
        return;
    }
    // Typed by hand: the fields no longer say when the job runs.
    _currentJob = scheduleCron::withCronExpression(
        _currentJob.copyWith({.scheduleType = std::optional<ScheduleType>()}), expression);
    _refresh();
}

// Draws the controls from the working copy alone. The name, interval and advanced fields are left
// out on purpose of typing: setting their text on each keystroke would disturb the cursor and
// replace what is half written.
void JobSettingsDialog::_refresh()
{
    const SyncJob& job = _currentJob;
    const QString title = QStringLiteral("Propiedades: ") + job.name();
    m_title->setText(title);
    setWindowTitle(longText::elidedTitle(title));

    {
        // Without the blocker, setChecked would emit toggled, and the handler would call
        // _updateJob and this method again while `job` still refers to the copy being replaced.
        // The same holds for the day chips and the check boxes below.
        const QSignalBlocker blocker(m_scheduleSwitch);
        m_scheduleSwitch->setChecked(job.isScheduleActive());
    }
    // Switching off hides the details but does not clear them, so type, days and time are there
    // again when the schedule is switched back on.
    m_scheduleDetails->setVisible(job.isScheduleActive());
    {
        // A null type shows "Diariamente" without storing it.
        const QSignalBlocker blocker(m_scheduleType);
        // The type's number is used as the entry's index, and the handler in _buildScheduleTab
        // turns the index back into a type. Both need scheduleLabels to keep the order of the
        // enum.
        m_scheduleType->setCurrentIndex(int(job.scheduleType().value_or(ScheduleType::daily)));
    }
    // The tests here and for the start time use the stored type, not the entry shown. With a
    // hand-typed expression the list shows "Diariamente", yet both stay hidden because they do not
    // decide the runs.
    m_weekDays->setVisible(job.scheduleType() == ScheduleType::weekly);
    const QList<int> days = parseWeekDays(job.scheduleDaysOfWeek());
    for (int i = 0; i < m_dayChips.size(); ++i) {
        const QSignalBlocker blocker(m_dayChips[i]);
        // The chip at index i stands for day i + 1, so stored days 1 and 3 check the chips at 0
        // and 2.
        m_dayChips[i]->setChecked(days.contains(i + 1));
    }
    m_startTime->setVisible(startTimeShown(job.scheduleType()));
    m_startTimeValue->setText(job.scheduleStartTime().value_or(shownStartTimeWhileNull));
    const QString note = typeNote(job.scheduleType());
    m_typeNote->setText(note);
    // An empty label would still take up its row and the spacing around it; a hidden one takes
    // none.
    m_typeNote->setVisible(!note.isEmpty());
    m_cronPreview->setText(QStringLiteral("Expresión cron: ")
                           + job.cronExpression().value_or(QStringLiteral("ninguna")));

    const auto showChecked = [](QCheckBox* box, bool checked) {
        const QSignalBlocker blocker(box);
        box->setChecked(checked);
    };
    showChecked(m_onNetwork, job.autoSyncOnNetwork());
    // The interval matters only with this option on. Hiding the row keeps the number, and _save
    // checks it only while the option is on.
    m_intervalRow->setVisible(job.autoSyncOnNetwork());
    // One switch for both fields; when a store has them out of step, the
    // one that acts (SyncJob::withRealTime).
    showChecked(m_onFileChanges, job.isRealTimeActive());
    showChecked(m_onIdle, job.autoSyncOnIdle());
    showChecked(m_onAppStart, job.autoSyncOnAppStart());
    // The pairs come from _buildRulesTab. Each carries the function that reads its own field, so a
    // new rule needs no line here.
    for (const auto& [box, shows] : m_ruleBoxes)
        showChecked(box, shows(job));
}

// The paths are read once and only shown. The name goes into the copy as typed, even when it is
// empty or too long, and is not checked until _save.
QWidget* JobSettingsDialog::_buildTaskTab()
{
    QVBoxLayout* layout = nullptr;
    QWidget* tab = page(layout);
    auto* name = new QLineEdit(_currentJob.name());
    name->setObjectName(QStringLiteral("name"));
    // The field keeps what is typed; the working copy follows every change.
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { _updateJob({.name = text}); });
    layout->addWidget(dialogStyle::caption(QStringLiteral("Nombre de la Tarea")));
    layout->addWidget(name);
    layout->addSpacing(6);
    layout->addWidget(readOnlyLine(QStringLiteral("Ruta de Origen"), _currentJob.sourcePath()));
    layout->addWidget(readOnlyLine(QStringLiteral("Ruta de Destino"), _currentJob.targetPath()));
    layout->addStretch();
    return tab;
}

QWidget* JobSettingsDialog::_buildScheduleTab()
{
    QVBoxLayout* layout = nullptr;
    QWidget* tab = page(layout);

    m_scheduleSwitch = new ToggleSwitch;
    m_scheduleSwitch->setObjectName(QStringLiteral("scheduleSwitch"));
    m_scheduleSwitch->setAccessibleName(QStringLiteral("Activar Programación"));
    // The change passes through withShownSchedule, so switching on stores the type and time that
    // the details are about to show.
    connect(m_scheduleSwitch, &ToggleSwitch::toggled, this,
            [this](bool on) { _updateJob(withShownSchedule(_currentJob, {.isScheduleActive = on})); });
    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(new QLabel(QStringLiteral("Activar Programación")), 1);
    switchRow->addWidget(m_scheduleSwitch);
    layout->addLayout(switchRow);

    // Everything below the switch sits in one widget, so that _refresh can hide it in one call.
    // The switch stays outside; inside, it would vanish when turned off and could not be turned on
    // again.
    m_scheduleDetails = new QWidget;
    m_scheduleDetails->setObjectName(QStringLiteral("scheduleDetails"));
    auto* details = new QVBoxLayout(m_scheduleDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(14);
    details->addWidget(dialogStyle::separator());

    m_scheduleType = new QComboBox;
    m_scheduleType->setObjectName(QStringLiteral("scheduleType"));
    m_scheduleType->addItems(scheduleLabels);
    // activated, not currentIndexChanged: choosing the shown entry stores it too.
    connect(m_scheduleType, &QComboBox::activated, this, [this](int index) {
        // A type chosen: the fields say when the job runs, not a typed expression.
        {
            const QSignalBlocker blocker(m_advancedCron);
            m_advancedCron->clear();
        }
        // The error goes with the text it was about. Left set, it would make _save refuse the job
        // for an expression that is no longer in the field.
        m_advancedError.reset();
        m_cronError->hide();
        // withShownSchedule supplies a missing start time but no week days, so a job can become
        // weekly with no day chosen. _save catches that case.
        _updateJob(withShownSchedule(_currentJob, {.scheduleType = std::optional<ScheduleType>(ScheduleType(index))}));
    });
    details->addWidget(m_scheduleType);

    details->addWidget(_buildWeekDaysSelector());

    m_startTime = new QPushButton;
    m_startTime->setObjectName(QStringLiteral("startTime"));
    m_startTime->setCursor(Qt::PointingHandCursor);
    // A button measures itself by its own text and icon, and this one has neither. The height for
    // the labels laid out inside it is therefore set by hand.
    m_startTime->setFixedHeight(74);
    m_startTime->setStyleSheet(QStringLiteral(
        "QPushButton#startTime { background: #141726; border: 1px solid #2E3350; border-radius: 8px; }"
        "QPushButton#startTime:hover { border: 1px solid #00E5FF; }"));
    auto* timeRow = new QHBoxLayout(m_startTime);
    timeRow->setContentsMargins(14, 8, 14, 8);
    auto* timeColumn = new QVBoxLayout;
    timeColumn->setSpacing(2);
    QLabel* timeCaption = dialogStyle::caption(QStringLiteral("Hora de inicio"));
    m_startTimeValue = new QLabel;
    m_startTimeValue->setObjectName(QStringLiteral("startTimeValue"));
    m_startTimeValue->setFont(dialogStyle::titleFont(24));
    auto* clock = new QLabel;
    clock->setPixmap(dialogIconPixmap(DialogIcon::clock, QColor(theme::primary), 26));
    // The labels lie on top of the button and would take the mouse from it. Made transparent, they
    // let a click or a hover anywhere on the area reach the button.
    for (QWidget* child : {static_cast<QWidget*>(timeCaption), static_cast<QWidget*>(m_startTimeValue),
                           static_cast<QWidget*>(clock)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    timeColumn->addWidget(timeCaption);
    timeColumn->addWidget(m_startTimeValue);
    timeRow->addLayout(timeColumn, 1);
    timeRow->addWidget(clock);
    connect(m_startTime, &QPushButton::clicked, this, &JobSettingsDialog::_pickStartTime);
    details->addWidget(m_startTime);

    m_typeNote = new QLabel;
    m_typeNote->setObjectName(QStringLiteral("scheduleNote"));
    m_typeNote->setProperty("role", QStringLiteral("explanation"));
    m_typeNote->setWordWrap(true);
    details->addWidget(m_typeNote);
    m_cronPreview = new QLabel;
    m_cronPreview->setObjectName(QStringLiteral("cronPreview"));
    m_cronPreview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addWidget(m_cronPreview);

    details->addWidget(dialogStyle::caption(QStringLiteral("Avanzado: expresión cron escrita a mano")));
    m_advancedCron = new QLineEdit;
    m_advancedCron->setObjectName(QStringLiteral("advancedCron"));
    m_advancedCron->setPlaceholderText(QStringLiteral("p. ej. */15 8-18 * * 1-5"));
    // A stored expression that no type wrote is one typed by hand.
    if (!_currentJob.scheduleType())
        m_advancedCron->setText(_currentJob.cronExpression().value_or(QString()));
    // textEdited reports typing and not a text set by the program, so clearing the field when a
    // type is chosen is not mistaken for a person emptying it.
    connect(m_advancedCron, &QLineEdit::textEdited, this, &JobSettingsDialog::_typeExpression);
    details->addWidget(m_advancedCron);
    m_cronError = new QLabel;
    m_cronError->setObjectName(QStringLiteral("cronError"));
    m_cronError->setWordWrap(true);
    m_cronError->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::error).name()));
    m_cronError->hide();
    details->addWidget(m_cronError);

    layout->addWidget(m_scheduleDetails);
    layout->addStretch();
    return tab;
}

// Fills m_dayChips in day order, which _refresh relies on to match chips with days. The row is
// shown only for a weekly schedule.
QWidget* JobSettingsDialog::_buildWeekDaysSelector()
{
    m_weekDays = new QWidget;
    m_weekDays->setObjectName(QStringLiteral("weekDays"));
    auto* column = new QVBoxLayout(m_weekDays);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(dialogStyle::caption(QStringLiteral("Días de ejecución")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int day = 1; day <= 7; ++day) {
        auto* chip = new QPushButton(dayLetters[day - 1]);
        chip->setObjectName(QStringLiteral("day%1").arg(day));
        chip->setCheckable(true);
        // Push buttons in a dialog are auto-default, and Enter on a focused one clicks it. With
        // that off, Enter on a chip goes to "Guardar" and does not flip the day.
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFixedSize(40, 36);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { background: #141726; color: #B0B4C4; border: 1px solid #2E3350; border-radius: 18px; }"
            "QPushButton:checked { background: #00E5FF; color: #000000; border: 1px solid #00E5FF;"
            " font-weight: 700; }"));
        // `day` is captured by value, since the loop variable is gone when a chip is clicked.
        connect(chip, &QPushButton::toggled, this, [this, day](bool selected) { _toggleDay(day, selected); });
        m_dayChips.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch();
    column->addLayout(chips);
    return m_weekDays;
}

// Starts from the days in the copy, not from the state of the chips. With days 1 and 3 stored,
// selecting 5 gives 1, 3 and 5; deselecting 3 then leaves 1 and 5. removeAll also drops a day that
// was stored twice.
void JobSettingsDialog::_toggleDay(int day, bool selected)
{
    QList<int> days = parseWeekDays(_currentJob.scheduleDaysOfWeek());
    if (selected)
        days.append(day);
    else
        days.removeAll(day);
    // Taking away the last day is allowed here, so that a person can swap one day for another in
    // either order. _save refuses an empty choice.
    _updateJob({.scheduleDaysOfWeek = std::optional<QString>(formatWeekDays(days))});
}

void JobSettingsDialog::_pickStartTime()
{
    // The picker opens at the time on the button, which is 21:00 while none is stored. Confirming
    // it unchanged stores it.
    const QTime shown = parseStartTime(_currentJob.scheduleStartTime().value_or(shownStartTimeWhileNull));
    // The picker may outlive the dialog. `self` is a local that turns null when the dialog is
    // destroyed, so it can be tested after pick returns, before a member is touched.
    QPointer<JobSettingsDialog> self(this);
    const std::optional<QTime> chosen = TimePickerDialog::pick(this, shown);
    // A picker answered after the dialog has gone changes nothing.
    if (!self || !chosen)
        return;
    _updateJob({.scheduleStartTime = std::optional<QString>(formatStartTime(*chosen))});
}

QWidget* JobSettingsDialog::_buildAutoSyncTab()
{
    QVBoxLayout* layout = nullptr;
    QWidget* tab = page(layout);

    m_onNetwork = new QCheckBox(QStringLiteral("En el periodo especificado o red conectada"));
    m_onNetwork->setObjectName(QStringLiteral("onNetwork"));
    connect(m_onNetwork, &QCheckBox::toggled, this, [this](bool on) { _updateJob({.autoSyncOnNetwork = on}); });
    layout->addWidget(m_onNetwork);

    m_intervalRow = new QWidget;
    auto* intervalColumn = new QVBoxLayout(m_intervalRow);
    intervalColumn->setContentsMargins(28, 0, 0, 0);
    intervalColumn->setSpacing(6);
    const std::optional<int> interval = _currentJob.autoSyncIntervalMinutes();
    // "10" is only shown for a null interval; it is stored once the text is edited.
    auto* intervalField = new QLineEdit(interval ? QString::number(*interval) : QStringLiteral("10"));
    intervalField->setObjectName(QStringLiteral("interval"));
    // Only a hint for on-screen keyboards. Other characters can still be typed, and parseInterval
    // has to deal with them.
    intervalField->setInputMethodHints(Qt::ImhDigitsOnly);
    intervalField->setMaximumWidth(160);
    // Each keystroke goes into the copy, a 0 included, so that a number can be typed digit by
    // digit. The lower limit is checked in _save.
    connect(intervalField, &QLineEdit::textChanged, this,
            [this](const QString& text) { _updateJob({.autoSyncIntervalMinutes = parseInterval(text)}); });
    intervalColumn->addWidget(dialogStyle::caption(QStringLiteral("Intervalo (minutos)")));
    intervalColumn->addWidget(intervalField);
    layout->addWidget(m_intervalRow);

    m_onFileChanges = new QCheckBox(QStringLiteral("Al detectar cambios en archivos"));
    m_onFileChanges->setObjectName(QStringLiteral("onFileChanges"));
    // Writes both fields together so that they cannot drift apart. Designated initialisers must
    // follow the order in which the members are declared, so the two cannot be swapped.
    connect(m_onFileChanges, &QCheckBox::toggled, this,
            [this](bool on) { _updateJob({.isRealTimeActive = on, .autoSyncOnFileChanges = on}); });
    layout->addWidget(m_onFileChanges);

    m_onIdle = new QCheckBox(QStringLiteral("Cuando el ordenador esté inactivo"));
    m_onIdle->setObjectName(QStringLiteral("onIdle"));
    connect(m_onIdle, &QCheckBox::toggled, this, [this](bool on) { _updateJob({.autoSyncOnIdle = on}); });
    layout->addWidget(m_onIdle);
    m_idleUnavailable = new QLabel(QStringLiteral("No disponible en este escritorio"));
    m_idleUnavailable->setObjectName(QStringLiteral("idleUnavailable"));
    m_idleUnavailable->setProperty("role", QStringLiteral("explanation"));
    m_idleUnavailable->setContentsMargins(32, 0, 0, 0);
    // Only this note depends on idle time being available. The box above stays usable, and its
    // value is saved either way.
    m_idleUnavailable->setVisible(!m_idleTimeAvailable);
    layout->addWidget(m_idleUnavailable);

    m_onAppStart = new QCheckBox(QStringLiteral("Al iniciar la aplicación"));
    m_onAppStart->setObjectName(QStringLiteral("onAppStart"));
    connect(m_onAppStart, &QCheckBox::toggled, this, [this](bool on) { _updateJob({.autoSyncOnAppStart = on}); });
    layout->addWidget(m_onAppStart);

    layout->addStretch();
    return tab;
}

// Builds the options from a table: `shows` reads a field for _refresh, `sets` turns a click into a
// change for _updateJob. A new row also needs its field in mergeDialogEdits, which otherwise
// leaves the stored value as it is.
QWidget* JobSettingsDialog::_buildRulesTab()
{
    QVBoxLayout* layout = nullptr;
    QWidget* tab = page(layout);
    layout->setSpacing(10);

    struct Rule {
        const char* objectName;
        QString title;
        QString explanation;
        std::function<bool(const SyncJob&)> shows;
        std::function<SyncJob::Changes(bool)> sets;
        // What the option means on this platform: one line under the
        // explanation, the whole of it in the box's tooltip; empty where it
        // means what it says.
        QString platformNote = {};
        // Both platform texts have defaults, so a row without them can end after `sets`.
        QString platformTip = {};
    };
#ifdef Q_OS_LINUX
    const auto onThisPlatform = [](const QString& text) { return text; };
#else
    // Gives empty text on other platforms. The table keeps one form everywhere, and the loop below
    // then adds neither the extra line nor the tooltip.
    const auto onThisPlatform = [](const QString&) { return QString(); };
#endif
    const QList<Rule> rules = {
        {"ignoreOneHourDiff", QStringLiteral("Ignorar diferencia de 1-hora en la fecha de modificación"),
         QStringLiteral("Trata los archivos con menos de 1 hora de diferencia como si no tuvieran cambios."),
         [](const SyncJob& j) { return j.ignoreOneHourDiff(); },
         [](bool on) { return SyncJob::Changes{.ignoreOneHourDiff = on}; }},
        {"copySecurityAttributes", QStringLiteral("Atributos de seguridad"),
         QStringLiteral("Copiar atributos de seguridad NTFS de los archivos."),
         [](const SyncJob& j) { return j.copySecurityAttributes(); },
         [](bool on) { return SyncJob::Changes{.copySecurityAttributes = on}; },
         onThisPlatform(QStringLiteral("En Linux: ACL POSIX y atributos extendidos de cada archivo.")),
         onThisPlatform(QStringLiteral("En Linux copia también las ACL POSIX y los atributos extendidos de cada "
                                       "archivo (user.; security. y trusted. al ejecutarse como root), y un cambio "
                                       "solo en ellos cuenta como cambio del archivo. Permisos y propietario se "
                                       "copian siempre."))},
        {"copyLockedFiles", QStringLiteral("Copiar archivos bloqueados (Copying locked files)"),
         QStringLiteral("Permite copiar archivos bloqueados por otros procesos locales."),
         [](const SyncJob& j) { return j.copyLockedFiles(); },
         [](bool on) { return SyncJob::Changes{.copyLockedFiles = on}; },
         onThisPlatform(QStringLiteral("En Linux: un archivo que cambia al copiarse se reintenta hasta 3 veces.")),
         onThisPlatform(QStringLiteral("En Linux no hay bloqueos obligatorios: un archivo que cambia mientras se "
                                       "copia se reintenta hasta 3 veces, con unos segundos de espera, antes de "
                                       "omitirlo. Sin esta opción se omite al primer cambio."))},
        {"propagateDeletions", QStringLiteral("Propagar borrados"),
         QStringLiteral("Los archivos y carpetas borrados en el origen se borran también en el destino."),
         [](const SyncJob& j) { return j.propagateDeletions(); },
         [](bool on) { return SyncJob::Changes{.propagateDeletions = on}; }},
        {"propagateModifications", QStringLiteral("Propagar modificaciones"),
         QStringLiteral("Los archivos modificados en el origen se sobreescriben en el destino."),
         [](const SyncJob& j) { return j.propagateModifications(); },
         [](bool on) { return SyncJob::Changes{.propagateModifications = on}; }},
    };
    for (const Rule& rule : rules) {
        auto* box = new QCheckBox(rule.title);
        box->setObjectName(QString::fromLatin1(rule.objectName));
        auto* explanation = new QLabel(rule.explanation);
        explanation->setProperty("role", QStringLiteral("explanation"));
        explanation->setWordWrap(true);
        explanation->setContentsMargins(32, 0, 0, 6);
        // `sets` is copied into the handler, and `shows` into m_ruleBoxes, because the table is
        // local and is destroyed when this method returns.
        connect(box, &QCheckBox::toggled, this, [this, sets = rule.sets](bool on) { _updateJob(sets(on)); });
        m_ruleBoxes.append({box, rule.shows});
        layout->addWidget(box);
        layout->addWidget(explanation);
        if (!rule.platformNote.isEmpty()) {
            // The 6 pixels below the explanation move to the note, so that the two lines stand
            // together as one block under their box.
            explanation->setContentsMargins(32, 0, 0, 0);
            auto* note = new QLabel(rule.platformNote);
            note->setObjectName(QString::fromLatin1(rule.objectName) + QStringLiteral("Note"));
            note->setProperty("role", QStringLiteral("explanation"));
            note->setWordWrap(true);
            note->setContentsMargins(32, 0, 0, 6);
            box->setToolTip(rule.platformTip);
            note->setToolTip(rule.platformTip);
            layout->addWidget(note);
        }
    }
    layout->addStretch();
    return tab;
}

// The checks run in order and stop at the first failure, so one notice is shown at a time and the
// dialog stays open with the edits intact.
void JobSettingsDialog::_save()
{
    // Missing and empty days are treated alike. A schedule that is switched off may be saved
    // without days, since it does not run.
    if (_currentJob.isScheduleActive() && _currentJob.scheduleType() == ScheduleType::weekly
        && _currentJob.scheduleDaysOfWeek().value_or(QString()).isEmpty()) {
        m_notice->showNotice(QStringLiteral("Debe seleccionar al menos un día de la semana."));
        return;
    }
    // A null interval counts as 1 here and passes; a stored 0 is refused. With the option off the
    // number is not looked at.
    if (_currentJob.autoSyncOnNetwork() && _currentJob.autoSyncIntervalMinutes().value_or(1) < 1) {
        m_notice->showNotice(QStringLiteral("El intervalo debe ser de al menos 1 minuto."));
        return;
    }
    // The copy still holds the last accepted schedule at this point. Without this check the save
    // would succeed and silently store something other than the text in the field.
    if (m_advancedError) {
        m_notice->showNotice(QStringLiteral("Expresión cron inválida: ") + *m_advancedError);
        return;
    }
    // The store refuses such a name; say so while the person can still fix it.
    if (!isValidJobName(_currentJob.name())) {
        m_notice->showNotice(QStringLiteral("El nombre de la tarea debe tener entre 1 y 100 caracteres."));
        return;
    }
    // Written again at the moment of saving: "Solo una vez" names the next occurrence from now.
    const SyncJob saved = scheduleCron::applyScheduleFields(_currentJob, QDateTime::currentDateTime());
    // Tested on the job about to be stored, after its expression was rewritten. The copy is
    // replaced only below, so a refusal leaves it as it was.
    if (scheduleCron::lacksItsExpression(saved)) {
        m_notice->showNotice(QStringLiteral("La programación activa necesita una hora de inicio o una expresión cron "
                                            "válida."));
        return;
    }
    _currentJob = saved;
    // Called while the dialog still exists and before accept ends it, so the save has been handed
    // over by the time the dialog reports that it was accepted.
    m_onSave(_currentJob);
    accept();
}

}  // namespace corvane
