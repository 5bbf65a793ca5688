/*
 * Opens each of the dashboard's dialogs and returns to the caller while the dialog is still up, so
 * results arrive later through callbacks. Four openings share openModal; the confirmation goes to
 * the free askToConfirm. Saving job settings takes one more step, which merges the edits into the
 * job's current record. The notifier and the picker are held by reference and must outlive the
 * launcher.
 */
#include "ui/dialogs/DashboardDialogs.h"

#include "state/SyncAppNotifier.h"
#include "ui/dialogs/ConfirmationDialog.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/JobEditMerge.h"
#include "ui/dialogs/JobSettingsDialog.h"
#include "ui/dialogs/LogsViewerDialog.h"
#include "ui/dialogs/NewJobDialog.h"

#include <QPointer>

namespace corvane {

namespace {

// The dialog must come from new, because closing it deletes it.
void openModal(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
}

}  // namespace

void DashboardDialogs::showCreateJobDialog(QWidget* parent)
{
    openModal(new NewJobDialog(m_notifier, m_picker, parent));
}

void DashboardDialogs::showLogsViewer(QWidget* parent)
{
    openModal(new LogsViewerDialog(parent));
}

void DashboardDialogs::showHelpDialog(QWidget* parent)
{
    openModal(new HelpDialog(parent, m_sessionStart));
}

void DashboardDialogs::showJobSettings(QWidget* parent, const SyncJob& job,
                                       std::function<void(const SyncJob&)> onSave)
{
    // Becomes null if the notifier is destroyed while the dialog is open, which the save below
    // checks.
    QPointer<SyncAppNotifier> notifier(&m_notifier);
    // `opened` is a copy, since the caller's `job` reference may be gone by the time the person
    // saves.
    auto save = [notifier, opened = job, onSave = std::move(onSave)](const SyncJob& edited) {
        // A run may have ended while the dialog was open: start from the job
        // as stored now, not as it was at the opening.
        if (notifier) {
            for (const SyncJob& stored : notifier->state().jobs) {
                if (stored.id() == edited.id()) {
                    onSave(mergeDialogEdits(opened, edited, stored));
                    return;
                }
            }
        }
        // Reached when the notifier is gone or no stored job has this id: with nothing to merge
        // into, the edited record goes out as it is.
        onSave(edited);
    };
    openModal(new JobSettingsDialog(job, std::move(save), parent, m_notifier.isIdleTimeAvailable()));
}

void DashboardDialogs::askToConfirm(QWidget* parent, const Confirmation& question, std::function<void()> onConfirmed)
{
    // The qualification is needed: a bare askToConfirm would find this method again and recurse
    // without end.
    corvane::askToConfirm(parent, question, std::move(onConfirmed));
}

std::unique_ptr<DialogLauncher> makeDashboardDialogs(SyncAppNotifier& notifier, FolderPicker& picker,
                                                     SessionStartSetting* sessionStart)
{
    return std::make_unique<DashboardDialogs>(notifier, picker, sessionStart);
}

}  // namespace corvane
