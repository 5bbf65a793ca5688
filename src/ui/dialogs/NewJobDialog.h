#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace corvane {

class FolderPicker;
class NoticeBar;
class SyncAppNotifier;
struct SyncJobsCompanion;

// Defines a new job: name, the two folders, the direction and an optional
// drive trigger. Every opening is a new dialog, so no value survives from one
// opening to the next. "Crear Trabajo" hands the job to the state holder
// without waiting and closes.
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
};

}  // namespace corvane
