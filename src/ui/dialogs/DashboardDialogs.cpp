// Placeholder so that the screen links on its own: replaced by the real dialogs.

#include "ui/dialogs/DialogLauncher.h"

namespace corvane {

namespace {

class NoDialogs : public DialogLauncher {
public:
    void showCreateJobDialog(QWidget*) override {}
    void showLogsViewer(QWidget*) override {}
    void showHelpDialog(QWidget*) override {}
    void showJobSettings(QWidget*, const SyncJob&, std::function<void(const SyncJob&)>) override {}
};

}  // namespace

std::unique_ptr<DialogLauncher> makeDashboardDialogs(SyncAppNotifier&, FolderPicker&)
{
    return std::make_unique<NoDialogs>();
}

}  // namespace corvane
