#pragma once

#include "state/SyncAppState.h"
#include "ui/dashboard/FrameTexts.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace corvane {

class ConfigOverview;
class DialogLauncher;
class EmptyState;
class FolderPanels;
class FolderPicker;
class IncidentDrawer;
class JobTabBar;
class ProgressConsole;
class RunHeader;
class Snackbar;
class SyncAppNotifier;
class TelemetryPanel;
class TopBar;

// The program's one screen. It reads the state holder's state, follows every
// new state by updating the parts that changed, and calls the holder when
// the person acts. Its own data is the incident drawer's open flag.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    DashboardScreen(SyncAppNotifier& notifier, DialogLauncher& dialogs, FolderPicker& folderPicker,
                    const QString& logoPath, QWidget* parent = nullptr);

    bool incidentDrawerOpen() const { return m_incidentDrawerOpen; }

    // The regions, for tests, screenshots and the benchmark.
    TopBar* topBar() const { return m_topBar; }
    JobTabBar* jobTabBar() const { return m_tabBar; }
    RunHeader* header() const { return m_header; }
    FolderPanels* folderPanels() const { return m_folders; }
    ConfigOverview* configOverview() const { return m_config; }
    TelemetryPanel* telemetryPanel() const { return m_telemetry; }
    ProgressConsole* progressConsole() const { return m_console; }
    IncidentDrawer* incidentDrawer() const { return m_drawer; }
    Snackbar* snackbar() const { return m_snackbar; }
    EmptyState* emptyState() const { return m_empty; }
    // The invitation to create a first job (never shown for a store that could not be read).
    bool showsEmptyState() const;
    // The main area tells that the store could not be read.
    bool showsStoreFailure() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState(const SyncAppState& state);
    void setIncidentDrawerOpen(bool open);
    void placeDrawer();
    // The selected job as last stored: an edit starts from it, so that a
    // status or setting stored meanwhile is not written back over.
    std::optional<SyncJob> selectedJob() const;

    QCoro::Task<> runSelectedJob(qint64 jobId);
    // Opens the folder picker for a card. Its initial folder is the card's
    // folder when that is a folder, found out off the UI thread and waited
    // for at most kInitialFolderWaitMs; one picker at a time.
    QCoro::Task<> pickFolder(dashboard::FolderCardSide side);
    // Stores the chosen direction; one that makes the other folder the
    // source is stored only once the person confirms it, and only if the
    // job still has the folders and direction the question named.
    void chooseDirection(dashboard::DirectionChoice choice);
    // Removes the job once the person confirms it.
    void removeJob(qint64 jobId);
    // Runs a holder operation; a refusal (a run of the job under way) shows
    // as a short notice, a store failure as a blocking one that starts with
    // `failed`, any other failure only in the log.
    QCoro::Task<> refusable(QCoro::Task<> operation, QString failed);
    void cycleConflictRule();
    void toggleRealTime();
    void openJobSettings();
    void saveJob(const SyncJob& job);

    SyncAppNotifier& m_notifier;
    DialogLauncher& m_dialogs;
    FolderPicker& m_folderPicker;
    bool m_incidentDrawerOpen = false;
    bool m_picking = false;
    static constexpr std::chrono::milliseconds kInitialFolderWaitMs{200};

    TopBar* m_topBar;
    JobTabBar* m_tabBar;
    QWidget* m_lowerArea;
    QStackedWidget* m_main;
    EmptyState* m_empty;
    QScrollArea* m_jobScroll;
    RunHeader* m_header;
    FolderPanels* m_folders;
    ConfigOverview* m_config;
    TelemetryPanel* m_telemetry;
    ProgressConsole* m_console;
    IncidentDrawer* m_drawer;
    Snackbar* m_snackbar;
};

}  // namespace corvane
