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
class JobSettingsDialog : public QDialog {
    Q_OBJECT
public:
    using SaveAction = std::function<void(const SyncJob&)>;

    JobSettingsDialog(const SyncJob& job, SaveAction onSave, QWidget* parent = nullptr);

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
    QCheckBox* m_onNetwork = nullptr;
    QWidget* m_intervalRow = nullptr;
    QCheckBox* m_onFileChanges = nullptr;
    QCheckBox* m_onIdle = nullptr;
    QCheckBox* m_onAppStart = nullptr;
    QList<std::pair<QCheckBox*, std::function<bool(const SyncJob&)>>> m_ruleBoxes;
    NoticeBar* m_notice = nullptr;
};

}  // namespace corvane
