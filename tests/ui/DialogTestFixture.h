#pragma once

// Shared by the dialog tests: a program start on temporary user folders, a
// folder picker that answers from a list, and helpers to find open dialogs.

#include "state/SampleJobs.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "support/UserFolders.h"
#include "ui/widgets/FolderPicker.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>
#include <QWidget>

namespace corvane::test {

// One program start: a store on the test's user folders and a state holder on
// it (with the three drive-letter sample jobs), without the automation triggers.
struct Start {
    Start()
        : database([dir = folders.dataFolder()] { return dir; }),
          notifier(database, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs()})
    {
        QCoro::waitFor(notifier.initialized());
    }
    QList<SyncJob> storedJobs() { return QCoro::waitFor(database.getAllJobs()); }
    SyncJob storedJob(qint64 id)
    {
        for (const SyncJob& job : storedJobs()) {
            if (job.id() == id)
                return job;
        }
        return {};
    }
    // Stores `job` and waits until the holder has reloaded it.
    void store(const SyncJob& job) { QCoro::waitFor(notifier.updateJob(job)); }

    UserFolders folders;
    AppDatabase database;
    SyncAppNotifier notifier;
};

// Answers every request with the next queued answer (nothing = cancel) and
// records the titles it was asked with.
class FakeFolderPicker : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget*, const QString& title, const QString& initialFolder) override
    {
        titles.append(title);
        initialFolders.append(initialFolder);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QString>> answers;
    QStringList titles;
    QStringList initialFolders;
};

// The open dialog of type D, or null.
template <typename D>
D* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<D*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The child of `parent` with that object name; fails the test when missing.
template <typename W>
W* child(QObject* parent, const char* name)
{
    W* found = parent->findChild<W*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

}  // namespace corvane::test
