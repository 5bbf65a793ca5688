#pragma once

#include "ui/dialogs/DialogLauncher.h"

namespace corvane {

// The launcher behind makeDashboardDialogs: each call opens a new window-modal
// dialog that deletes itself when closed, so every opening starts fresh and
// the dashboard's event loop keeps running while it is open.
class DashboardDialogs : public DialogLauncher {
public:
    DashboardDialogs(SyncAppNotifier& notifier, FolderPicker& picker, SessionStartSetting* sessionStart = nullptr)
        : m_notifier(notifier), m_picker(picker), m_sessionStart(sessionStart)
    {
    }

    void showCreateJobDialog(QWidget* parent) override;
    void showLogsViewer(QWidget* parent) override;
    void showHelpDialog(QWidget* parent) override;
    // `onSave` receives the job as stored at the moment of saving with the
    // fields the person changed in the dialog (see mergeDialogEdits).
    void showJobSettings(QWidget* parent, const SyncJob& job, std::function<void(const SyncJob&)> onSave) override;
    void askToConfirm(QWidget* parent, const Confirmation& question, std::function<void()> onConfirmed) override;

private:
    SyncAppNotifier& m_notifier;
    FolderPicker& m_picker;
    SessionStartSetting* m_sessionStart;
};

}  // namespace corvane
