// Renders the dashboard's main states to PNG files for the documentation:
// empty, jobs idle, analysing, syncing, paused and the incident drawer open.
// It drives the real window, state holder, store and engine on folders it
// makes under a temporary directory. Usage: corvane_screenshots OUTPUT_FOLDER

#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "ui/dashboard/AlertsButton.h"
#include "ui/dashboard/DashboardScreen.h"
#include "ui/dashboard/RunHeader.h"
#include "common/SilentSeams.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ThemeStyle.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using namespace corvane;

namespace {

using tools::NoDialogs;
using tools::NoPicker;

// Creates a file of `size` filler bytes, making its parent folders first. Without a valid
// `modified` the file keeps the time at which it was written; with one, the time is set while the
// file is still open, as setFileTime requires.
void writeFile(const QString& path, qint64 size, const QDateTime& modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray(int(size), 'x'));
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Holds what run() needs: the shell whose window is grabbed, the holder it drives and the output
// folder. The first two are references, so main declares the shooter after both objects, in the
// same block.
struct Shooter {
    CorvaneApp& app;
    SyncAppNotifier& notifier;
    QString out;

    // `settled`: let all pending events run first. From inside a state change
    // only the pending layout work runs: the whole event loop would re-enter
    // the holder.
    void shoot(const QString& name, bool settled = true)
    {
        if (settled)
            QApplication::processEvents();
        // Handling one layout request can post another, for instance to a parent widget, so the
        // pass is repeated a fixed number of times. The null receiver covers the requests of all
        // objects on this thread.
        for (int pass = 0; pass < 3; ++pass)
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
        if (!app.window().grab().save(path))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
    }
};

// Suspends only the calling coroutine. Control goes back to the event loop, so the window, the
// holder and a running sync carry on during the wait.
QCoro::Task<> settle(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// Takes the pictures in order, each step building on the state the last one left. `root` is passed
// by value because the coroutine keeps its own copy across suspensions, while a reference to the
// caller's temporary would dangle. The shooter and the database are pointers and must outlive the
// run.
QCoro::Task<int> run(Shooter* shooter, AppDatabase* database, QString root)
{
    SyncAppNotifier& notifier = shooter->notifier;
    co_await notifier.initialized();
    // Takes the first job afresh on each turn, since every removal changes the list. The empty
    // dashboard can be drawn only once none is left.
    while (!notifier.state().jobs.isEmpty())
        co_await notifier.removeJob(notifier.state().jobs.first().id());
    co_await settle(300);
    shooter->shoot(QStringLiteral("dashboard-empty"));

    // Three jobs; the first has a tree large enough to watch it run.
    const QString projects = root + QStringLiteral("/Proyectos");
    // Spreads the files over 40 folders, 150 in each, with sizes from 6000 to 11600 bytes. For
    // example, i = 85 gives modulo5/fuente85.dat with 6000 + 4 * 700 = 8800 bytes.
    for (int i = 0; i < 6000; ++i)
        writeFile(QStringLiteral("%1/modulo%2/fuente%3.dat").arg(projects).arg(i % 40).arg(i), 6000 + (i % 9) * 700);
    QDir().mkpath(root + QStringLiteral("/Respaldo/Proyectos"));
    const QString photos = root + QStringLiteral("/Fotos");
    const QString photosCopy = root + QStringLiteral("/Respaldo/Fotos");
    co_await notifier.createJob(SyncJobsCompanion::insert(QStringLiteral("Respaldo Proyectos"), projects,
                                                          root + QStringLiteral("/Respaldo/Proyectos"),
                                                          SyncDirection::oneWay, ConflictRule::compareTimestamp,
                                                          false, false));
    co_await notifier.createJob(SyncJobsCompanion::insert(QStringLiteral("Fotografías"), photos, photosCopy,
                                                          SyncDirection::biDirectional, ConflictRule::skipIfExists,
                                                          false, true, {}, std::optional<QString>(QStringLiteral("CAM_MEM"))));
    co_await notifier.createJob(SyncJobsCompanion::insert(QStringLiteral("Documentos"), root + QStringLiteral("/Docs"),
                                                          root + QStringLiteral("/Respaldo/Docs"),
                                                          SyncDirection::oneWay, ConflictRule::overwriteAlways,
                                                          false, false));
    // The ids are read by position, so they depend on the order of the createJob calls above:
    // projects first, photos second.
    const qint64 projectsId = notifier.state().jobs.first().id();
    const qint64 photosId = notifier.state().jobs.at(1).id();
    notifier.selectJob(projectsId);
    co_await settle(300);
    shooter->shoot(QStringLiteral("dashboard-jobs-idle"));

    // Analysing, syncing and paused, each caught as the state arrives.
    bool analysingShot = false, syncingShot = false, pausedShot = false;
    // The slot runs directly inside the state change, hence the unsettled shots. Each flag limits
    // its state to one picture and is set before the shot, so a repeated state cannot take it
    // again.
    const QMetaObject::Connection watch = QObject::connect(&notifier, &SyncAppNotifier::stateChanged, &notifier, [&](const SyncAppState& state) {
        if (state.isAnalyzing && !analysingShot) {
            analysingShot = true;
            shooter->shoot(QStringLiteral("dashboard-analysing"), false);
        } else if (state.isSyncing && !state.isPaused && !syncingShot && state.globalProgress > 35.0) {
            // Progress arrives in steps, so the picture shows the first state above 35, not 35
            // itself: after 20 and 34, a step to 41 is the one drawn.
            syncingShot = true;
            shooter->shoot(QStringLiteral("dashboard-syncing"), false);
            // Pausing from here leads to the next branch: the state it brings about is the one
            // drawn as paused.
            notifier.pauseSync();
        } else if (state.isSyncing && state.isPaused && !pausedShot) {
            pausedShot = true;
            shooter->shoot(QStringLiteral("dashboard-paused"), false);
            // Resuming waits for a timer so that this slot can return to the holder before its
            // state is changed again. The holder is also the timer's context, so the call is
            // dropped if the holder is destroyed first.
            QTimer::singleShot(200, &notifier, [&notifier] { notifier.resumeSync(); });
        }
    });
    bool ended = false;
    // Connected before the click below, so the end of even a very short run cannot be missed.
    const QMetaObject::Connection end = QObject::connect(&notifier, &SyncAppNotifier::runEnded, &notifier,
                                                         [&ended](qint64, const RunOutcome&) { ended = true; });
    // Starts the run through the button itself, the way a person would, on the job selected above.
    QMetaObject::invokeMethod(shooter->app.dashboard().header()->runButton(), &QPushButton::click);
    while (!ended)
        co_await settle(20);
    // Both slots refer to local variables of this coroutine, so they must be gone before it ends.
    // Cutting them here also keeps the later photo analysis from setting the flags of this run.
    QObject::disconnect(end);
    QObject::disconnect(watch);
    co_await settle(300);
    shooter->shoot(QStringLiteral("dashboard-synced"));

    // Conflicts: the same photos edited on both sides since the last run.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    QList<FileSnapshotsCompanion> rows;
    for (const QString& name : {QStringLiteral("2026/viaje/IMG_0412.jpg"), QStringLiteral("2026/viaje/IMG_0413.jpg"),
                                QStringLiteral("2026/familia/retrato_final.png")}) {
        // Against a snapshot of 3000 bytes at `old`, the first side has 4000 bytes ten minutes
        // later and the second 5000 bytes fifteen minutes later. Both sides thus differ from the
        // snapshot and from each other.
        writeFile(photos + QLatin1Char('/') + name, 4000, old.addSecs(600));
        writeFile(photosCopy + QLatin1Char('/') + name, 5000, old.addSecs(900));
        rows.append(FileSnapshotsCompanion::row(photosId, name, 3000, old));
    }
    // The photo job has not been run here, so these rows stand in for its last run. They must be
    // stored before the analysis compares against them.
    co_await database->replaceSnapshotsForJob(photosId, rows);
    notifier.selectJob(photosId);
    // Awaited so that the incidents are known before the click opens their drawer.
    co_await notifier.runAnalysis(photosId);
    QMetaObject::invokeMethod(shooter->app.dashboard().header()->alertsButton()->button(), &QPushButton::click);
    co_await settle(300);
    shooter->shoot(QStringLiteral("dashboard-incidents"));
    // Succeeds only if all three passing states were caught. A run that ended before one of them
    // appeared gives 1.
    co_return analysingShot && syncingShot && pausedShot ? 0 : 1;
}

// Hands the result of run() to the event loop as the program's exit status. It must start while
// the loop is running, because an exit requested before exec() has no effect.
QCoro::Task<> runAndQuit(Shooter* shooter, AppDatabase* database, QString root)
{
    const int status = co_await run(shooter, database, root);
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    fonts::loadBundledFonts();
    theme::applyDarkTheme(app);
    QTemporaryDir work;
    // Set before the database and the holder are built, so that home folder lookups from then on
    // lead to the temporary folder. That folder is declared before them and is removed after they
    // are destroyed.
    qputenv("HOME", work.path().toLocal8Bit());
    AppDatabase database([dir = work.path()] { return dir; });
    int status = 1;
    {
        SyncAppNotifier notifier(database, {.startTriggers = false});
        NoDialogs dialogs;
        NoPicker picker;
        CorvaneApp shell(notifier, dialogs, picker, {assets::trayIconPath(), assets::logoPath()}, [](int) {});
        // A fixed size keeps the layout the same in all the pictures.
        shell.window().resize(1280, 800);
        shell.window().show();
        QDir().mkpath(QString::fromLocal8Bit(argv[1]));
        Shooter shooter{shell, notifier, QString::fromLocal8Bit(argv[1])};
        // The zero timer fires once exec() is processing events, which runAndQuit relies on. The
        // captured locals live until exec() has returned.
        QTimer::singleShot(0, &app, [&] { runAndQuit(&shooter, &database, work.path() + QStringLiteral("/datos")); });
        status = app.exec();
        // Called after the loop has ended, while the window and the database still exist.
        notifier.dispose();
    }
    return status;
}
