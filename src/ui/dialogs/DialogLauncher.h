#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace corvane {

struct Confirmation;
class FolderPicker;
class SessionStartSetting;
class SyncAppNotifier;
class SyncJob;

// Opens the dashboard's dialogs. The dashboard knows only this interface, so
// its tests can record which dialog a button asked for without opening one.
class DialogLauncher {
public:
    virtual ~DialogLauncher() = default;

    // The new-job dialog, given the state holder it hands the new job to.
    virtual void showCreateJobDialog(QWidget* parent) = 0;
    // The report-log viewer.
    virtual void showLogsViewer(QWidget* parent) = 0;
    // The about and help dialog with the diagnostic switch.
    virtual void showHelpDialog(QWidget* parent) = 0;
    // The settings of one job; `onSave` receives the edited record.
    virtual void showJobSettings(QWidget* parent, const SyncJob& job,
                                 std::function<void(const SyncJob&)> onSave) = 0;
    // Asks before something that cannot be taken back (exchanging a job's
    // folders, removing a job). Returns at once; `onConfirmed` runs later and
    // only if the person goes ahead, so it must check that what it acts on
    // is still as the question named it.
    virtual void askToConfirm(QWidget* parent, const Confirmation& question, std::function<void()> onConfirmed) = 0;
};

// The launcher that opens the program's real modal dialogs. With a
// `sessionStart`, the about dialog also holds "Iniciar con la sesión".
std::unique_ptr<DialogLauncher> makeDashboardDialogs(SyncAppNotifier& notifier, FolderPicker& picker,
                                                     SessionStartSetting* sessionStart = nullptr);

}  // namespace corvane
