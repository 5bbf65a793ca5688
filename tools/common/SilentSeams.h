#pragma once

// A dialog launcher that opens nothing and a folder picker that always
// cancels: for the programs that drive the dashboard by themselves (the
// screenshot renderer, the dashboard benchmark).

#include "ui/dialogs/DialogLauncher.h"
#include "ui/widgets/FolderPicker.h"

namespace corvane::tools {

class NoDialogs : public DialogLauncher {
public:
    void showCreateJobDialog(QWidget*) override {}
    void showLogsViewer(QWidget*) override {}
    void showHelpDialog(QWidget*) override {}
    void showJobSettings(QWidget*, const SyncJob&, std::function<void(const SyncJob&)>) override {}
    // Nothing is asked, so nothing is confirmed.
    void askToConfirm(QWidget*, const Confirmation&, std::function<void()>) override {}
};

class NoPicker : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

}  // namespace corvane::tools
