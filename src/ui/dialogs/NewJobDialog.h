#pragma once

#include "store/SyncJobsCompanion.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvane {

class FolderPicker;
class NoticeBar;
class SyncAppNotifier;

// Defines a new job: name, the two folders, the direction and an optional
// drive trigger. Every opening is a new dialog, so no value survives from one
// opening to the next. "Crear Trabajo" hands the job to the state holder and
// closes once it is stored; when the store refuses it, the dialog stays open
// with the reason in its notice (the holder logs it too), so a job that was
// not created never looks created. Folders the holder refuses (the same
// folder twice, one inside the other, a file, the root as the target) are
// shown the same way.
class NewJobDialog : public QDialog {
    Q_OBJECT
public:
    NewJobDialog(SyncAppNotifier& notifier, FolderPicker& picker, QWidget* parent = nullptr);

    // The job the dialog would create now.
    SyncJobsCompanion companion() const;

    NoticeBar* notice() const { return m_notice; }

private:
    void _pickSource();
    void _pickTarget();
    void _createJob();
    QCoro::Task<> _storeJob(SyncJobsCompanion job);

    SyncAppNotifier& m_notifier;
    FolderPicker& m_picker;
    QLineEdit* m_name;
    QLineEdit* m_source;
    QLineEdit* m_target;
    QRadioButton* m_oneWay;
    QRadioButton* m_biDirectional;
    QCheckBox* m_usbTrigger;
    QWidget* m_usbLabelRow;
    QLineEdit* m_usbLabel;
    NoticeBar* m_notice;
    QPushButton* m_create;
};

}  // namespace corvane
