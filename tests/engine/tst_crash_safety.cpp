// A run killed at any moment leaves every target with either its old content
// or its complete new content. The test starts this same executable as a
// child that runs the engine over a plan of updates, kills it with SIGKILL at
// spread-out moments, and reads the target tree back after each kill.

#include "engine/SyncEngine.h"
#include "support/TreeFixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

const char* childFlag = "--copy-child";

// The child: updates every file of the source tree into the target tree.
int runChild(const QString& sourceRoot, const QString& targetRoot)
{
    SyncPlan plan;
    QDirIterator it(sourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        auto task = std::make_shared<SyncTask>();
        task->taskId = QDir(sourceRoot).relativeFilePath(source);
        task->sourceFullPath = source;
        task->targetFullPath = targetRoot + QLatin1Char('/') + task->taskId;
        task->action = SyncAction::updateInTarget;
        task->fileSize = it.fileInfo().size();
        task->lastModifiedSourceUs = modifiedUs(source);
        // What an analysis would have seen in the target.
        if (const QFileInfo target(task->targetFullPath); target.isFile())
            task->targetSeen = SeenFile{target.size(), modifiedUs(task->targetFullPath)};
        plan.append(task);
    }
    SyncEngine::Seams seams;
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    SyncEngine::instance().setSeams(seams);
    EnvironmentProfile profile = EnvironmentProfile::workstationLocal(8);
    profile.workers = 4;
    QSharedPointer<SyncRun> run = SyncEngine::instance().executeSync(plan, profile);
    QObject::connect(run.data(), &SyncRun::ended, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

}  // namespace

class CrashSafetyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void killedRunLeavesOldOrCompleteTargets();

private:
    QTemporaryDir m_home;
    TreeFixture m_source;
    TreeFixture m_target;
    QMap<QString, QByteArray> m_old;
    QMap<QString, QByteArray> m_new;

    void resetTarget();
    QProcess* startChild();
};

void CrashSafetyTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    qputenv("HOME", QFile::encodeName(m_home.path()));

    // Large files for the sequential copy, small ones for the workers; the
    // old versions differ in size and bytes from the new ones.
    for (int i = 0; i < 3; ++i)
        m_source.writeSizedFile(QStringLiteral("large/l%1.bin").arg(i), (24 << 20) + 4099 * i, 100 + i);
    for (int i = 0; i < 120; ++i)
        m_source.writeSizedFile(QStringLiteral("small/d%1/s%2.bin").arg(i % 9).arg(i), 1024 + 37 * 1024 * (i % 50),
                                200 + i);
    m_new = readTree(m_source.root());
    for (auto it = m_new.cbegin(); it != m_new.cend(); ++it) {
        QByteArray old = it.value().left(it.value().size() / 2 + 1);
        std::reverse(old.begin(), old.end());
        m_old.insert(it.key(), old);
    }
}

void CrashSafetyTest::resetTarget()
{
    QDir(m_target.root()).removeRecursively();
    for (auto it = m_old.cbegin(); it != m_old.cend(); ++it)
        m_target.writeFile(it.key(), it.value());
}

QProcess* CrashSafetyTest::startChild()
{
    auto* child = new QProcess(this);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(childFlag), m_source.root(), m_target.root()});
    if (!child->waitForStarted(10000))
        qFatal("cannot start the child process");
    return child;
}

void CrashSafetyTest::killedRunLeavesOldOrCompleteTargets()
{
    // An undisturbed run first: it must complete, and it gives the time span
    // over which the kills are spread.
    resetTarget();
    QElapsedTimer clock;
    clock.start();
    QProcess* calibration = startChild();
    QVERIFY(calibration->waitForFinished(120000));
    const qint64 runMs = clock.elapsed();
    QCOMPARE(calibration->exitCode(), 0);
    QCOMPARE(readTree(m_target.root()), m_new);

    constexpr int kills = 10;
    int interrupted = 0;
    for (int k = 0; k < kills; ++k) {
        resetTarget();
        QProcess* child = startChild();
        QThread::msleep(quint64(runMs * (2 * k + 1) / (2 * kills)));
        child->kill();
        QVERIFY(child->waitForFinished(30000));

        const QMap<QString, QByteArray> after = readTree(m_target.root());
        int oldCount = 0;
        int newCount = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.key().endsWith(QStringLiteral(".corvanetmp")))
                continue;  // an unfinished copy, ignored by every scan
            const bool isOld = it.value() == m_old.value(it.key());
            const bool isNew = it.value() == m_new.value(it.key());
            QVERIFY2(isOld || isNew, qPrintable(QStringLiteral("partial target after kill %1: %2").arg(k).arg(it.key())));
            oldCount += isOld ? 1 : 0;
            newCount += isNew ? 1 : 0;
        }
        QCOMPARE(oldCount + newCount, int(m_new.size()));
        if (oldCount > 0 && newCount > 0)
            ++interrupted;
    }
    // The kills must have hit the run while it copied, or nothing was shown.
    QVERIFY2(interrupted > 0, "no kill landed in the middle of the run");
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], childFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    CrashSafetyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_safety.moc"
