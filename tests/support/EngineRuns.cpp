/*
 * Takes a test from tasks or an analysis to the engine and back to stored rows. seenOnDisk fills a
 * task from the files as they are now, executePlan hands a plan to the engine and turns the event
 * loop until the run ends, and snapshotAfterRun works out the resulting rows without running
 * anything. The functions share no state, so their order is up to the test.
 */
#include "support/EngineRuns.h"

#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"
#include "engine/SyncRun.h"
#include "state/SnapshotUpdate.h"
#include "support/TreeFixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>

namespace corvane::test {

void seenOnDisk(SyncTask& task)
{
    const QFileInfo source(task.sourceFullPath);
    // QFileInfo::isFile() follows links, hence the separate isSymLink() check. A task with no
    // source time, or whose source is no plain file, keeps its size and time untouched.
    if (task.lastModifiedSourceUs && source.isFile() && !source.isSymLink()) {
        task.fileSize = source.size();
        task.lastModifiedSourceUs = modifiedUs(task.sourceFullPath);
    }
    const QFileInfo target(task.targetFullPath);
    if (target.isFile() && !target.isSymLink())
        task.targetSeen = SeenFile{target.size(), modifiedUs(task.targetFullPath)};
}

bool executePlan(const SyncPlan& plan, QStringList* consoleLines)
{
    EnvironmentProfile profile = EnvironmentProfile::workstationLocal(2);
    profile.workers = 2;
    const QSharedPointer<SyncRun> run = SyncEngine::instance().executeSync(plan, profile);
    bool ended = false;
    if (consoleLines) {
        QObject::connect(run.data(), &SyncRun::progress, run.data(), [consoleLines](const SyncProgress& event) {
            if (!event.logMessage.isEmpty())
                consoleLines->append(event.logMessage);
        });
    }
    QObject::connect(run.data(), &SyncRun::ended, run.data(), [&ended] { ended = true; });
    // qWaitFor processes events while it waits, which lets queued signals arrive; it gives false
    // if ended has not come within 30000 ms.
    return QTest::qWaitFor([&ended] { return ended; }, 30000);
}

QList<FileSnapshot> snapshotAfterRun(const ChangeAnalysis& analysis, const QList<FileSnapshot>& before,
                                     qint64 jobId)
{
    const SnapshotTable rows = SnapshotUpdate::fromRun(analysis.plan, analysis.inSyncFiles, analysis.vanishedPaths,
                                                       QDateTime::currentDateTime())
                                   .appliedTo(SnapshotTable::of(before));
    QList<FileSnapshot> after;
    rows.forEachRow([&](QByteArrayView path, qint64 size, qint64 modifiedUs) {
        FileSnapshot stored;
        stored.jobId = jobId;
        stored.relativePath = QString::fromUtf8(path);
        stored.fileSize = size;
        // Integer division drops the fraction: 1999999 µs is kept as second 1, not rounded to 2.
        stored.lastModified = QDateTime::fromSecsSinceEpoch(modifiedUs / 1000000);
        after.append(stored);
    });
    return after;
}

}  // namespace corvane::test
