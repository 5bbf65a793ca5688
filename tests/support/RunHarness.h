#pragma once

#include "store/SyncJob.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace corvane {
class AppDatabase;
class SyncAppNotifier;
}  // namespace corvane

namespace corvane::test {

// Every way a run of a job starts today.
enum class Origin {
    manual,    // the dashboard's run button: the holder's analysis, then its sync
    cli,       // `corvane-cli run ID`, a process of its own on the same store
    schedule,  // the run queue's requests, as each trigger hands them over
    drive,
    interval,
    network,
    idle,
    appStart,
    watch,  // a partial run of the paths the folder watcher saw change
};

QString nameOf(Origin origin);

// One job's whole life on real folders: temporary user folders (store,
// report log, run locks), a temporary root for the job's folders, and the
// desktop program started on them with its triggers (schedules, drives and
// the option sources on fakes that never fire by themselves). The root holds
// "mnt", the mount point of a volume labelled CVTEST that the program sees
// mounted (through the MountedVolumes seam) until unmountDrive().
//
// Trees are written and read as values: an entry {"a/b.txt", "text"} is a
// file, {"a/", {}} a folder.
class RunHarness {
public:
    using Entries = QList<std::pair<QString, QByteArray>>;

    RunHarness();
    ~RunHarness();
    RunHarness(const RunHarness&) = delete;
    RunHarness& operator=(const RunHarness&) = delete;

    // `relative` ('/'-separated) under the root.
    QString path(const QString& relative) const;
    void write(const QString& folder, const Entries& entries);
    // A copy's temporary file as a run that was killed leaves it (TreeFixture).
    void writeLeftoverTemporary(const QString& relative, const QByteArray& content);
    // Removes a file or a whole folder.
    void remove(const QString& relative);
    // relative path -> content of every file below `folder`; empty when there is no such folder.
    QMap<QString, QByteArray> tree(const QString& folder) const;
    bool exists(const QString& relative) const;

    QString driveMountPoint() const;
    // The mount table without the drive and its mount point an empty folder,
    // as an unplugged disk leaves it.
    void unmountDrive();

    SyncAppNotifier& program();
    AppDatabase& store();
    // Ends the desktop program, calls `whileStopped` (another program may
    // use the store meanwhile), and starts it again on the same store and
    // folders, as a person does after the program was killed.
    void restart(const std::function<void()>& whileStopped = {});

    // A one-way job from `source` to `target` (under the root) that
    // propagates deletions, added as the new-job dialog does; it is not the
    // selected job.
    qint64 addJob(const QString& name, const QString& source, const QString& target);
    // The job as stored now.
    SyncJob job(qint64 id);
    // Replaces the stored row at once, as another process does (its own
    // connection to the store, no wait on the program).
    void storeJob(const SyncJob& job);
    // The stored job's snapshot rows, relative paths sorted.
    QStringList snapshotPaths(qint64 id);

    // A run of the job as `origin` starts it, awaited to the end of the run
    // and of every run it handed over to. `paths`: what the watcher saw
    // change (watch). `afterAnalysis` is called once, as soon as the run has
    // its plan and before it has begun to carry it out (not for cli: nothing
    // lets a test stop that process there). Returns corvane-cli's exit code
    // for cli, 0 otherwise; -1 when the run did not end within 30 s.
    int runOnce(Origin origin, qint64 jobId, const QStringList& paths = {},
                const std::function<void()>& afterAnalysis = {});
    // corvane-cli with `arguments` on the same store; its exit code, and
    // what it printed (standard output, then standard error) since the
    // program started go to cliOutput().
    int runCli(const QStringList& arguments);
    QString cliOutput() const { return m_cliOutput; }

    // The console lines written since `mark` (a consoleMark()), oldest first,
    // without their time, across changes of the selected job (each of which
    // starts the holder's console afresh); a restart starts them afresh.
    int consoleMark() const;
    QStringList consoleSince(int mark) const;
    // The report log's blocks written since `mark` (a reportMark()): each
    // label ("REPORTE DE SINCRONIZACIÓN", "Archivos OK", …) -> its value.
    qint64 reportMark() const;
    QList<QMap<QString, QString>> reportsSince(qint64 mark) const;

private:
    struct Program;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<Program> m_program;
    QString m_cliOutput;
};

}  // namespace corvane::test
