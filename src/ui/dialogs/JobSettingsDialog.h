#pragma once

#include "store/SyncJob.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace corvane {

class ElidedLabel;
class NoticeBar;
class ToggleSwitch;

// Edits one job's name, schedule settings, automation options and copy rules
// on a private working copy. Nothing is stored until "Guardar", which hands
// the whole working copy to `onSave`; any other way out drops it.
//
// The schedule fields write the working copy's cron expression as they are
// edited (scheduleCron), shown under them as "Expresión cron: ..."; saving
// writes it once more, so a "Solo una vez" saved later still names the next
// occurrence. "Mensualmente" runs on the day of the month the schedule is
// saved on (the dialog says so). The "Avanzado" field takes an expression
// typed by hand: checked with the scheduler's own parser, its error shown
// under the field and nothing saved while it stands; a valid one clears
// `scheduleType`, so the fields no longer write the expression.
//
// What is saved is what is shown: switching the schedule on with neither a
// type nor an expression stores the "Diariamente" shown, and a type run by
// the clock without a start time stores the 21:00 shown (scheduleCron counts
// a null time as 21:00 too). An active schedule that would still have no
// valid expression is refused at "Guardar" (scheduleCron::lacksItsExpression);
// one stored so by an older version opens as the daily schedule shown.
//
// Each tab's page scrolls inside the dialog's fixed size, so the lines that
// come and go (the type's note, the parser's error, the notice under the
// tabs) never squeeze the fields over one another.
//
// An interval below 1 minute is refused at "Guardar" while the interval
// option is on (its field is shown). Where the desktop does not tell how
// long it has been idle (`idleTimeAvailable` false) the idle row says "No
// disponible en este escritorio" (the box stays: the stored option acts on
// a desktop that tells).
class JobSettingsDialog : public QDialog {
    Q_OBJECT
public:
    using SaveAction = std::function<void(const SyncJob&)>;

    JobSettingsDialog(const SyncJob& job, SaveAction onSave, QWidget* parent = nullptr,
                      bool idleTimeAvailable = true);

    const SyncJob& currentJob() const { return _currentJob; }
    NoticeBar* notice() const { return m_notice; }

private:
    // Every control edits the working copy through here, and the dialog then
    // shows the new working copy.
    void _updateJob(const SyncJob::Changes& change);
    void _refresh();

    QWidget* _buildTaskTab();
    QWidget* _buildScheduleTab();
    QWidget* _buildAutoSyncTab();
    QWidget* _buildRulesTab();
    QWidget* _buildWeekDaysSelector();

    void _toggleDay(int day, bool selected);
    void _typeExpression(const QString& text);
    void _pickStartTime();
    void _save();

    SyncJob _currentJob;
    SaveAction m_onSave;

    ElidedLabel* m_title = nullptr;
    QTabWidget* m_tabs = nullptr;
    ToggleSwitch* m_scheduleSwitch = nullptr;
    QWidget* m_scheduleDetails = nullptr;
    QComboBox* m_scheduleType = nullptr;
    QWidget* m_weekDays = nullptr;
    QList<QPushButton*> m_dayChips;
    QPushButton* m_startTime = nullptr;
    QLabel* m_startTimeValue = nullptr;
    QLabel* m_typeNote = nullptr;
    QLabel* m_cronPreview = nullptr;
    QLineEdit* m_advancedCron = nullptr;
    QLabel* m_cronError = nullptr;
    // The parser's description of the hand-typed expression while it does
    // not parse; nothing is saved meanwhile.
    std::optional<QString> m_advancedError;
    QCheckBox* m_onNetwork = nullptr;
    QWidget* m_intervalRow = nullptr;
    QCheckBox* m_onFileChanges = nullptr;
    QCheckBox* m_onIdle = nullptr;
    QLabel* m_idleUnavailable = nullptr;
    bool m_idleTimeAvailable = true;
    QCheckBox* m_onAppStart = nullptr;
    QList<std::pair<QCheckBox*, std::function<bool(const SyncJob&)>>> m_ruleBoxes;
    NoticeBar* m_notice = nullptr;
};

}  // namespace corvane
