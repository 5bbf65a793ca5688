#pragma once

// A dashboard on a real state holder and a store in temporary user folders,
// with a recording dialog launcher and a folder picker that answers as told.

#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "support/UserFolders.h"
#include "ui/dashboard/DashboardScreen.h"
#include "ui/dialogs/Confirmation.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/widgets/FolderPicker.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QStringList>

#include <optional>

namespace corvane::test {

class RecordingDialogs : public DialogLauncher {
public:
    void showCreateJobDialog(QWidget*) override { calls.append(QStringLiteral("createJob")); }
    void showLogsViewer(QWidget*) override { calls.append(QStringLiteral("logs")); }
    void showHelpDialog(QWidget*) override { calls.append(QStringLiteral("help")); }
    void showJobSettings(QWidget*, const SyncJob& job, std::function<void(const SyncJob&)> onSave) override
    {
        calls.append(QStringLiteral("jobSettings"));
        settingsJob = job;
        settingsSave = std::move(onSave);
    }

    // Answers with `confirmAnswer`; without one the question stays open in
    // `pendingConfirmation` for the test to answer later (or never).
    void askToConfirm(QWidget*, const Confirmation& question, std::function<void()> onConfirmed) override
    {
        calls.append(QStringLiteral("confirm"));
        questions.append(question);
        pendingConfirmation = {};
        if (!confirmAnswer)
            pendingConfirmation = std::move(onConfirmed);
        else if (*confirmAnswer)
            onConfirmed();
    }

    QStringList calls;
    std::optional<SyncJob> settingsJob;
    std::function<void(const SyncJob&)> settingsSave;
    std::optional<bool> confirmAnswer = false;
    QList<Confirmation> questions;
    std::function<void()> pendingConfirmation;
};

class FakeFolderPicker : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget*, const QString& title, const QString& initialFolder) override
    {
        titles.append(title);
        initialFolders.append(initialFolder);
        return answer;
    }

    std::optional<QString> answer;
    QStringList titles;
    QStringList initialFolders;
};

// The holder and its store. `seed`: keep the three sample jobs; otherwise the
// store starts empty (the samples are removed before the screen is built).
// Without triggers unless `options` asks for them.
struct Holder {
    explicit Holder(bool seed = false, SyncAppNotifier::Options options = {.startTriggers = false})
        : database([dir = folders.dataFolder()] { return dir; }), notifier(database, std::move(options))
    {
        QCoro::waitFor(notifier.initialized());
        if (!seed) {
            while (!notifier.state().jobs.isEmpty())
                QCoro::waitFor(notifier.removeJob(notifier.state().jobs.first().id()));
        }
    }

    qint64 addJob(const QString& name, const QString& source, const QString& target,
                  SyncDirection direction = SyncDirection::oneWay)
    {
        QCoro::waitFor(notifier.createJob(
            SyncJobsCompanion::insert(name, source, target, direction, ConflictRule::compareTimestamp, false, false)));
        return notifier.state().jobs.last().id();
    }

    const SyncJob& job(qint64 id) const
    {
        for (const SyncJob& job : notifier.state().jobs) {
            if (job.id() == id)
                return job;
        }
        qFatal("no job %lld", qlonglong(id));
    }

    UserFolders folders;
    AppDatabase database;
    SyncAppNotifier notifier;
};

struct DashboardFixture : Holder {
    explicit DashboardFixture(bool seed = false, SyncAppNotifier::Options options = {.startTriggers = false})
        : Holder(seed, std::move(options)), screen(notifier, dialogs, picker, QString())
    {
        screen.resize(1280, 760);
        screen.show();
    }

    // Waits until the state holder has stored and reloaded what a click started.
    bool waitForState(const std::function<bool(const SyncAppState&)>& done, int timeoutMs = 10000)
    {
        QSignalSpy changes(&notifier, &SyncAppNotifier::stateChanged);
        QElapsedTimer clock;
        clock.start();
        while (!done(notifier.state())) {
            if (clock.elapsed() > timeoutMs)
                return false;
            changes.wait(50);
        }
        return true;
    }

    RecordingDialogs dialogs;
    FakeFolderPicker picker;
    DashboardScreen screen;
};

}  // namespace corvane::test
