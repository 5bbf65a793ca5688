#pragma once

#include "engine/EnvironmentProfile.h"
#include "engine/SyncRun.h"
#include "engine/SyncTask.h"
#include "store/FileSnapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

namespace corvane {

// The sync engine: change analysis and execution of a plan.
//
// Analysis runs on a worker thread and completes back on the caller's thread;
// the logger is called on the caller's thread, in order, before completion.
// The engine's run state is process-wide: one run at a time, further runs wait
// their turn (first come, first served).
class SyncEngine : public QObject {
    Q_OBJECT
public:
    using Logger = std::function<void(const QString&)>;

    static SyncEngine& instance();

    // Fails with FileSystemError("Directorio de origen no encontrado", sourcePath)
    // when the source folder does not exist.
    static QCoro::Task<ChangeAnalysis> analyzeDirectories(QList<FileSnapshot> snapshots, bool ignoreOneHourDiff,
                                                          Logger logger, bool propagateDeletions,
                                                          bool propagateModifications, QString sourcePath,
                                                          QString targetPath);
    static QCoro::Task<ChangeAnalysis> analyzeSpecificPaths(QList<FileSnapshot> snapshots, bool ignoreOneHourDiff,
                                                            QStringList relativePaths, bool propagateDeletions,
                                                            bool propagateModifications, QString sourcePath,
                                                            QString targetPath);

    // Starts (or queues) a run of the plan and returns its event stream at once.
    QSharedPointer<SyncRun> executeSync(SyncPlan tasks, EnvironmentProfile profile);
    void cancel();
    void pause();
    void resume();

    const EnvironmentProfile& currentProfile() const;
};

}  // namespace corvane
