/*
 * Lays out the dashboard and links its panels to the state holder. State flows one way: the holder
 * signals a new state and showState hands it to the panels, while a person's action goes back to
 * the holder as an operation and shows up through the next state. Edits start from selectedJob and
 * end in saveJob, which runs the update through refusable so that failures become notices. Folder
 * picking and confirmations can outlast the screen or the job's stored form, so they check that
 * the screen still exists and read the job again before saving.
 */
#include "ui/dashboard/DashboardScreen.h"

#include "platform/OwnThread.h"
#include "platform/RootStatus.h"
#include "state/ErrorText.h"
#include "state/StoreFailureText.h"
#include "state/SyncAppNotifier.h"
#include "store/StoreErrors.h"
#include "ui/dashboard/DashboardQuestions.h"
#include "ui/dashboard/EmptyState.h"
#include "ui/dashboard/FolderPanels.h"
#include "ui/dashboard/JobTabBar.h"
#include "ui/dashboard/RunHeader.h"
#include "ui/dashboard/TopBar.h"
#include "ui/dialogs/Confirmation.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/panels/ConfigOverview.h"
#include "ui/panels/IncidentDrawer.h"
#include "ui/panels/PanelTexts.h"
#include "ui/panels/ProgressConsole.h"
#include "ui/panels/Snackbar.h"
#include "ui/panels/StoreFailureNotice.h"
#include "ui/panels/TelemetryPanel.h"
#include "ui/widgets/FolderPicker.h"
#include "ui/widgets/InfoTag.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QEvent>
#include <QFutureWatcher>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The holder's operations are started and not waited for; a failure shows
// through the state (or, for the store, only here).
QCoro::Task<> detached(QCoro::Task<> operation)
{
    // The await sits inside the try because nobody awaits this task: an exception that got out
    // would be seen by no one.
    try {
        co_await std::move(operation);
    } catch (...) {
        qWarning().noquote() << "Corvane:" << errorText(std::current_exception());
    }
}

constexpr int drawerWidth = 400;
constexpr int consoleHeight = 240;

}  // namespace

DashboardScreen::DashboardScreen(SyncAppNotifier& notifier, DialogLauncher& dialogs, FolderPicker& folderPicker,
                                 const QString& logoPath, QWidget* parent)
    : QWidget(parent),
      m_notifier(notifier),
      m_dialogs(dialogs),
      m_folderPicker(folderPicker),
      m_topBar(new TopBar(logoPath)),
      m_tabBar(new JobTabBar),
      m_lowerArea(new QWidget),
      m_main(new QStackedWidget),
      m_empty(new EmptyState),
      m_jobScroll(new QScrollArea),
      m_header(new RunHeader),
      m_folders(new FolderPanels),
      m_config(new ConfigOverview),
      m_telemetry(new TelemetryPanel),
      m_console(new ProgressConsole),
      m_drawer(new IncidentDrawer(m_lowerArea)),
      m_snackbar(new Snackbar(this))
{
    setObjectName(QStringLiteral("dashboard"));
    auto* jobColumnHolder = new QWidget;
    jobColumnHolder->setObjectName(QStringLiteral("transparent"));
    auto* jobColumn = new QVBoxLayout(jobColumnHolder);
    jobColumn->setContentsMargins(24, 20, 24, 20);
    jobColumn->setSpacing(18);
    jobColumn->addWidget(m_header);
    jobColumn->addWidget(m_folders);
    jobColumn->addWidget(m_config);
    jobColumn->addWidget(m_telemetry);
    jobColumn->addStretch(1);
    m_jobScroll->setWidget(jobColumnHolder);
    m_jobScroll->setWidgetResizable(true);
    m_jobScroll->setFrameShape(QFrame::NoFrame);
    m_jobScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_main->addWidget(m_empty);
    m_main->addWidget(m_jobScroll);
    m_console->setFixedHeight(consoleHeight);

    auto* lower = new QVBoxLayout(m_lowerArea);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    // The main area takes all spare height, while the console keeps its fixed one.
    lower->addWidget(m_main, 1);
    lower->addWidget(m_console);
    // The drawer floats over the lower area outside its layout, so the area's resize events are
    // watched to keep the drawer at its right edge.
    m_lowerArea->installEventFilter(this);
    m_drawer->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topBar);
    column->addWidget(m_tabBar);
    column->addWidget(m_lowerArea, 1);

    connect(m_topBar->newJobButton(), &QPushButton::clicked, this, [this] { m_dialogs.showCreateJobDialog(this); });
    connect(m_topBar->logsButton(), &QPushButton::clicked, this, [this] { m_dialogs.showLogsViewer(this); });
    connect(m_topBar->helpButton(), &QPushButton::clicked, this, [this] { m_dialogs.showHelpDialog(this); });

    connect(m_tabBar, &JobTabBar::selectRequested, this, [this](qint64 id) {
        // The exception is caught here because it must not travel out of a slot into Qt's event
        // loop.
        try {
            m_notifier.selectJob(id);
        } catch (...) {
            qWarning().noquote() << "Corvane:" << errorText(std::current_exception());
        }
    });
    connect(m_empty, &EmptyState::newJobRequested, this, [this] { m_dialogs.showCreateJobDialog(this); });
    connect(m_tabBar, &JobTabBar::removeRequested, this, &DashboardScreen::removeJob);

    connect(m_header, &RunHeader::alertsToggled, this, [this] { setIncidentDrawerOpen(!m_incidentDrawerOpen); });
    // The job is looked up at the click, so the run starts for the tab selected now.
    connect(m_header, &RunHeader::runRequested, this, [this] {
        if (const auto job = selectedJob())
            runSelectedJob(job->id());
    });
    connect(m_header, &RunHeader::pauseRequested, this, [this] { m_notifier.pauseSync(); });
    connect(m_header, &RunHeader::resumeRequested, this, [this] { m_notifier.resumeSync(); });
    connect(m_header, &RunHeader::cancelRequested, this, [this] { detached(m_notifier.cancelSync()); });

    connect(m_folders, &FolderPanels::directionChosen, this, &DashboardScreen::chooseDirection);
    connect(m_folders, &FolderPanels::browseRequested, this,
            [this](dashboard::FolderCardSide side) { pickFolder(side); });

    connect(m_config->settingsTag(), &InfoTag::tapped, this, &DashboardScreen::openJobSettings);
    connect(m_config->conflictRuleTag(), &InfoTag::tapped, this, &DashboardScreen::cycleConflictRule);
    connect(m_config->realTimeTag(), &InfoTag::tapped, this, &DashboardScreen::toggleRealTime);

    connect(m_drawer, &IncidentDrawer::closeRequested, this, [this] { setIncidentDrawerOpen(false); });

    connect(&m_notifier, &SyncAppNotifier::stateChanged, this, &DashboardScreen::showState);
    // The signal reports only later changes, so the present state is shown once by hand. This
    // comes last because it touches panels set up above.
    showState(m_notifier.state());
}

void DashboardScreen::showState(const SyncAppState& state)
{
    m_tabBar->setVisible(!state.jobs.isEmpty());
    if (!state.jobs.isEmpty())
        m_tabBar->showState(state);

    // With an active job the job column is filled and then brought to the front. Otherwise the
    // empty page is, which serves both for no jobs and for an unreadable store.
    if (state.activeJob) {
        const SyncJob& job = *state.activeJob;
        const bool running = dashboard::jobIsRunning(state, job);
        m_header->showState(state, job);
        m_folders->showJob(job, running);
        m_config->showJob(job, state.stoppedWatchJobIds.contains(job.id()));
        m_telemetry->showState(state);
        if (m_main->currentWidget() != m_jobScroll)
            m_main->setCurrentWidget(m_jobScroll);
    } else {
        // This runs for every new state, so the page's own flag limits the notice to the moment
        // the failure appears. showStoreFailure sets that flag before the notice opens, so a state
        // arriving while the notice is up does not open a second one.
        if (state.storeError && !m_empty->showsStoreFailure()) {
            m_empty->showStoreFailure(*state.storeError);
            showStoreFailureNotice(this, QStringLiteral("No se pudieron leer los trabajos: ") + *state.storeError);
        } else if (!state.storeError && m_empty->showsStoreFailure()) {
            m_empty->showNoJobs();
        }
        if (m_main->currentWidget() != m_empty)
            m_main->setCurrentWidget(m_empty);
    }
    m_console->showState(state);
    // A closed drawer is not kept up to date; opening it loads the incidents afresh.
    if (m_incidentDrawerOpen)
        m_drawer->showIncidents(state.incidents);
}

bool DashboardScreen::showsEmptyState() const
{
    // The same page serves both cases, so the current widget alone does not tell them apart.
    return m_main->currentWidget() == m_empty && !m_empty->showsStoreFailure();
}

bool DashboardScreen::showsStoreFailure() const
{
    return m_main->currentWidget() == m_empty && m_empty->showsStoreFailure();
}

void DashboardScreen::setIncidentDrawerOpen(bool open)
{
    m_incidentDrawerOpen = open;
    if (open) {
        // Filled and placed before it is shown, so that it does not appear with old incidents or
        // an old size. Raising it puts it above the main area and the console.
        m_drawer->showIncidents(m_notifier.state().incidents);
        placeDrawer();
        m_drawer->show();
        m_drawer->raise();
    } else {
        m_drawer->hide();
    }
}

void DashboardScreen::placeDrawer()
{
    // The drawer is at most as wide as the area: in 1000 pixels it starts at x = 600 with width
    // 400, in 320 it starts at 0 and covers the full width.
    const int width = std::min(drawerWidth, m_lowerArea->width());
    m_drawer->setGeometry(m_lowerArea->width() - width, 0, width, m_lowerArea->height());
}

bool DashboardScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lowerArea && event->type() == QEvent::Resize)
        placeDrawer();
    // The resize is only observed; passing it to the base class lets the area go on to handle it
    // itself.
    return QWidget::eventFilter(watched, event);
}

void DashboardScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_snackbar->isVisible())
        m_snackbar->place();
}

std::optional<SyncJob> DashboardScreen::selectedJob() const
{
    const SyncAppState& state = m_notifier.state();
    if (!state.activeJob)
        return std::nullopt;
    // Looks up the active job's id in the job list and prefers that entry. The copy in activeJob
    // is used only when the list has no such id.
    const auto stored = std::find_if(state.jobs.cbegin(), state.jobs.cend(),
                                     [id = state.activeJob->id()](const SyncJob& job) { return job.id() == id; });
    return stored != state.jobs.cend() ? *stored : *state.activeJob;
}

// The id is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<> DashboardScreen::runSelectedJob(qint64 jobId)
{
    try {
        RunRequest request;
        request.jobId = jobId;
        request.origin = RunOrigin::manual;
        co_await m_notifier.run(std::move(request));
    } catch (...) {
        qWarning().noquote() << "Corvane:" << errorText(std::current_exception());
    }
}

QCoro::Task<> DashboardScreen::pickFolder(dashboard::FolderCardSide side)
{
    const std::optional<SyncJob> job = selectedJob();
    // A second request while a picker is pending ends here, because the wait below returns to the
    // event loop and lets further clicks in.
    if (!job || m_picking)
        co_return;
    // Must be set before the first co_await. It is cleared after the picker returns, whether or
    // not a folder was chosen; the early exits that leave it set are those where the screen is
    // gone.
    m_picking = true;
    const QPointer<DashboardScreen> alive(this);
    // A copy of the path, captured by value below, because the thread may still be using it after
    // this coroutine has stopped waiting.
    const QString shown = dashboard::folderCardPath(*job, side);
    QString initial;
    if (!shown.isEmpty()) {
        // Whether the folder is there is asked on a thread of its own: on a
        // share that stopped answering the question blocks. Without an answer
        // in time the picker opens without an initial folder, as for a folder
        // that is not there.
        QFuture<EntryKind> asked =
            platform::runOnOwnThread([shown] { return platform::rootStatus().kindOf(shown); });
        QFutureWatcher<EntryKind> answer;
        answer.setFuture(asked);
        // An answer that is already there needs no wait. Otherwise the coroutine resumes on the
        // signal or after 200 ms, whichever comes first.
        if (!asked.isFinished())
            co_await qCoro(&answer, &QFutureWatcher<EntryKind>::finished, kInitialFolderWaitMs);
        // The screen may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!alive)
            co_return;
        try {
            // isFinished comes first because result() on an unfinished future blocks, and that
            // would freeze the UI thread after a timeout. result() also rethrows what the thread
            // threw, hence the try.
            if (asked.isFinished() && asked.result() == EntryKind::Directory)
                initial = shown;
        } catch (...) {
            // Not asked (no thread to be had): no initial folder.
        }
    }
    const std::optional<QString> chosen = m_folderPicker.pickFolder(this, dashboard::folderPickerTitle(side), initial);
    if (!alive)
        co_return;
    m_picking = false;
    if (!chosen)
        co_return;
    // The picker was modal: take the job as stored now, not as it was before.
    const std::optional<SyncJob> current = selectedJob();
    // The folder is dropped if another job is selected by now or a run of this one has begun, so
    // it cannot end up in the wrong job.
    if (!current || current->id() != job->id() || dashboard::jobIsRunning(m_notifier.state(), *current))
        co_return;
    saveJob(dashboard::withCardFolder(*current, side, *chosen));
}

void DashboardScreen::chooseDirection(dashboard::DirectionChoice choice)
{
    const std::optional<SyncJob> job = selectedJob();
    // Choosing the direction the job already has does nothing: no question and no write.
    if (!job || dashboard::jobIsRunning(m_notifier.state(), *job) || dashboard::directionChoiceOf(*job) == choice)
        return;
    // Only a choice that swaps source and target needs consent; others are saved at once.
    if (!dashboard::exchangesFolders(*job, choice)) {
        saveJob(dashboard::withDirectionChoice(*job, choice));
        return;
    }
    const QPointer<DashboardScreen> alive(this);
    // The callback holds a full copy of the job as asked about. It is there to be compared with
    // the stored one; the change itself is applied to the current job, so other settings stored
    // meanwhile are kept.
    m_dialogs.askToConfirm(this, dashboard::exchangeQuestion(*job, choice), [this, alive, asked = *job, choice] {
        if (!alive)
            return;
        // The question named the folders as they were: a job changed
        // meanwhile (other folders, another direction, a run begun) is left
        // as it is now.
        const std::optional<SyncJob> current = selectedJob();
        if (!current || current->id() != asked.id() || current->sourcePath() != asked.sourcePath()
            || current->targetPath() != asked.targetPath() || current->direction() != asked.direction()
            || current->isReversedUi() != asked.isReversedUi()
            || dashboard::jobIsRunning(m_notifier.state(), *current))
            return;
        saveJob(dashboard::withDirectionChoice(*current, choice));
    });
}

void DashboardScreen::removeJob(qint64 jobId)
{
    const QList<SyncJob>& jobs = m_notifier.state().jobs;
    const auto job = std::find_if(jobs.cbegin(), jobs.cend(), [jobId](const SyncJob& j) { return j.id() == jobId; });
    // An id that is no longer in the list gets no question.
    if (job == jobs.cend())
        return;
    const QPointer<DashboardScreen> alive(this);
    // Only the id is captured: the iterator points into the holder's list, which may change before
    // the person answers.
    m_dialogs.askToConfirm(this, dashboard::removalQuestion(*job), [this, alive, jobId] {
        // A job removed meanwhile (by corvane-cli) is refused by the holder in its own words.
        if (alive)
            refusable(m_notifier.removeJob(jobId), QStringLiteral("No se pudo eliminar el trabajo"));
    });
}

// Both parameters are taken by value, so the operation and the text live in the coroutine's frame
// until it ends. Callers drop the returned task, so each failure is dealt with here. The specific
// errors are caught before the general handler, which only logs.
QCoro::Task<> DashboardScreen::refusable(QCoro::Task<> operation, QString failed)
{
    // Taken before the await, since the screen may be gone when the operation fails; without it
    // the notices would have no parent.
    const QPointer<DashboardScreen> alive(this);
    try {
        co_await std::move(operation);
    } catch (const JobBusyError& refused) {
        // The holder has written the console line; a notice where the
        // person looks too, as the tab stays.
        if (alive)
            m_snackbar->showMessage(refused.message());
    } catch (const JobFoldersError& refused) {
        // A folder picked on a card that no run may use: as above.
        if (alive)
            m_snackbar->showMessage(failed + QStringLiteral(": ") + refused.message());
    } catch (const StoreError&) {
        // The holder has logged it too. A change that was not saved must
        // never look saved: the short notice given at the tap ("activado",
        // the new rule) goes, and a blocking notice names the reason.
        if (alive) {
            m_snackbar->hide();
            showStoreFailureNotice(this, failed + QStringLiteral(": ") + storeFailureText(std::current_exception()));
        }
    } catch (...) {
        qWarning().noquote() << "Corvane:" << errorText(std::current_exception());
    }
}

void DashboardScreen::cycleConflictRule()
{
    const std::optional<SyncJob> job = selectedJob();
    if (!job)
        return;
    // The next rule is worked out from the stored job, so repeated taps move on from what was last
    // saved.
    const ConflictRule next = panels::nextConflictRule(job->conflictRule());
    // The notice first: a refusal that comes back at once must be able to take it back.
    m_snackbar->showMessage(panels::conflictRuleNotice(next));
    saveJob(job->copyWith({.conflictRule = next}));
}

void DashboardScreen::toggleRealTime()
{
    const std::optional<SyncJob> job = selectedJob();
    if (!job)
        return;
    // The notice takes the state before the tap and the save its opposite: an active job passes
    // true to the notice and is stored with false.
    const bool wasActive = job->isRealTimeActive();
    m_snackbar->showMessage(panels::realTimeNotice(wasActive));
    saveJob(job->withRealTime(!wasActive));
}

void DashboardScreen::openJobSettings()
{
    // The dialog gets a copy of the job, and what it hands back goes through the same saving path
    // as the other edits.
    if (const std::optional<SyncJob> job = selectedJob())
        m_dialogs.showJobSettings(this, *job, [this](const SyncJob& edited) { saveJob(edited); });
}

// The one way out for job edits. It returns without waiting for the store, so callers must not
// take the job as saved when it returns; success shows through the holder's next state.
void DashboardScreen::saveJob(const SyncJob& job)
{
    // Other folders for a job that runs elsewhere (or in the settings
    // dialog, opened before the run began) are refused with a notice.
    refusable(m_notifier.updateJob(job), QStringLiteral("No se pudo guardar el trabajo"));
}

}  // namespace corvane
