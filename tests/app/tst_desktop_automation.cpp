// The automations through the real desktop program: a store prepared with
// corvane-cli, the program started as a user starts it (on the offscreen
// platform), and only the folders and the report log looked at.

#include "support/TreeFixture.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

using corvane::test::readTree;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

namespace {

QString binDir()
{
    return qEnvironmentVariable("CORVANE_BIN_DIR");
}

struct Output {
    int exitCode = -1;
    QString out;
};

Output cli(const QStringList& arguments)
{
    QProcess process;
    process.start(binDir() + QStringLiteral("/src/cli/corvane-cli"), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// The front end's first start creates the store with its sample jobs: once
// the test's jobs are in, the samples go, so that the first of the test's
// jobs is the one the program selects.
void removeJobsBut(const QList<qint64>& kept)
{
    const Output listed = cli({QStringLiteral("list")});
    for (const QString& line : listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString id = line.section(QLatin1Char('\t'), 0, 0);
        if (!kept.contains(id.toLongLong()))
            cli({QStringLiteral("remove"), id});
    }
}

qint64 addJob(const QStringList& arguments)
{
    const Output added = cli(QStringList{QStringLiteral("add")} + arguments);
    return added.exitCode == 0 ? added.out.trimmed().toLongLong() : -1;
}

// The desktop program, ended when the test ends.
class DesktopProgram {
public:
    DesktopProgram()
    {
        const QString app = binDir() + QStringLiteral("/src/app/corvane");
        // The offscreen platform needs no display server, and the program is
        // then this process's own child, which stop() can end.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(app, {});
        m_process.waitForStarted(10000);
    }
    ~DesktopProgram() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // True when the program ended by itself (not by a signal) with `code`.
    bool endsWith(int code, int ms)
    {
        return m_process.waitForFinished(ms) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == code;
    }

private:
    QProcess m_process;
};

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits until the target tree equals the source tree; false after `ms`.
bool waitForMirror(const QString& source, const QString& target, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (readTree(target) == readTree(source))
            return true;
        QTest::qWait(250);
    }
    return readTree(target) == readTree(source);
}

QStringList temporaryFiles(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".corvanetmp")))
            found.append(path);
    }
    return found;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

class TestDesktopAutomation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An on-start job (the selected one), a real-time job that is not
    // selected, and a daily schedule set through its fields.
    void watchedScheduledAndOnStartJobsMirrorTheirFolders()
    {
        UserFolders folders;
        TreeFixture tree;
        tree.writeFile(QStringLiteral("RT/A/a.txt"), "a");
        tree.writeFile(QStringLiteral("RT/A/old.txt"), "renombrar");
        tree.writeFile(QStringLiteral("RT/A/gone.txt"), "borrar");
        tree.makeDir(QStringLiteral("RT/B"));
        tree.writeFile(QStringLiteral("CR/A/x.txt"), "x");
        tree.writeFile(QStringLiteral("CR/A/sub/y.txt"), "y");
        tree.makeDir(QStringLiteral("CR/B"));
        tree.writeFile(QStringLiteral("ST/A/al-iniciar.txt"), "al iniciar");
        tree.writeFile(QStringLiteral("ST/A/sub/otro.txt"), "otro");
        tree.makeDir(QStringLiteral("ST/B"));
        const QString rtA = tree.path(QStringLiteral("RT/A"));
        const QString rtB = tree.path(QStringLiteral("RT/B"));

        // The on-start job comes first, so the program selects it at
        // start-up: the watched job is watched without being selected.
        const qint64 onStart =
            addJob({QStringLiteral("Al iniciar"), tree.path(QStringLiteral("ST/A")), tree.path(QStringLiteral("ST/B"))});
        QVERIFY(onStart > 0);
        QCOMPARE(cli({QStringLiteral("set"), QString::number(onStart), QStringLiteral("autoSyncOnAppStart=true")}).exitCode,
                 0);
        const qint64 watched = addJob({QStringLiteral("Tiempo real"), rtA, rtB});
        QVERIFY(watched > 0);
        QCOMPARE(cli({QStringLiteral("set"), QString::number(watched), QStringLiteral("isRealTimeActive=true")}).exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("run"), QString::number(watched)}).exitCode, 0);
        const qint64 scheduled =
            addJob({QStringLiteral("Diario"), tree.path(QStringLiteral("CR/A")), tree.path(QStringLiteral("CR/B"))});
        QVERIFY(scheduled > 0);
        removeJobsBut({onStart, watched, scheduled});
        // A daily schedule set through its fields, as the settings dialog
        // sets it, for a minute that comes at least 30 s after the program starts.
        const QDateTime at = QDateTime::currentDateTime().addSecs(90);
        const QString startTime = at.toString(QStringLiteral("HH:mm"));
        QCOMPARE(cli({QStringLiteral("set"), QString::number(scheduled), QStringLiteral("isScheduleActive=true"),
                      QStringLiteral("scheduleType=daily"), QStringLiteral("scheduleStartTime=") + startTime})
                     .exitCode,
                 0);
        QVERIFY(cli({QStringLiteral("show"), QString::number(scheduled)})
                    .out.contains(QStringLiteral("cronExpression=%1 %2 * * *").arg(at.time().minute()).arg(at.time().hour())));

        DesktopProgram program;
        QVERIFY(program.isRunning());

        // Once after start-up, the on-start job runs.
        QVERIFY2(waitForMirror(tree.path(QStringLiteral("ST/A")), tree.path(QStringLiteral("ST/B")), 30000),
                 "the on-start job did not run");

        // The watch is up once a saved file comes through; saves made before
        // the program has loaded its jobs are not seen, so save again until then.
        bool watching = false;
        for (int attempt = 0; attempt < 15 && !watching; ++attempt) {
            tree.writeFile(QStringLiteral("RT/A/ready.txt"), QByteArray::number(attempt));
            watching = waitForMirror(rtA, rtB, 2000 + attempt * 200);
        }
        QVERIFY2(watching, "the watched folder was never mirrored");

        tree.writeFile(QStringLiteral("RT/A/a.txt"), "guardado otra vez");
        tree.writeFile(QStringLiteral("RT/A/nuevo/dentro.txt"), "nuevo");
        QVERIFY(QFile::rename(rtA + QStringLiteral("/old.txt"), rtA + QStringLiteral("/renamed.txt")));
        QVERIFY(QFile::remove(rtA + QStringLiteral("/gone.txt")));
        QVERIFY2(waitForMirror(rtA, rtB, 15000), qPrintable(QStringList(readTree(rtB).keys()).join(QLatin1Char(' '))));

        // At its minute (within two) the scheduled job runs and reports.
        QVERIFY2(waitForMirror(tree.path(QStringLiteral("CR/A")), tree.path(QStringLiteral("CR/B")), 150000),
                 "the scheduled job did not run");
        QTRY_VERIFY_WITH_TIMEOUT(readText(folders.reportLog()).contains(QStringLiteral("REPORTE DE SINCRONIZACIÓN: Diario")),
                                 15000);
        // Let the partial runs' own snapshot writes end before the program does.
        QTest::qWait(1000);
        program.stop();

        // The partial runs left a snapshot that a full analysis agrees with.
        const Output plan = cli({QStringLiteral("analyze"), QString::number(watched)});
        QCOMPARE(plan.exitCode, 0);
        for (const QString& line : plan.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.contains(QLatin1Char('\t')))
                QVERIFY2(line.startsWith(QStringLiteral("identical\t")), qPrintable(line));
        }
    }

    // The end of a session (SIGHUP) or a polite kill (SIGTERM) in the middle
    // of a copy ends the program through its shutdown sequence, as "Salir
    // completamente" does: the copy is cancelled, no temporary file stays in
    // B, the job is not left syncing, and the program ends by itself.
    void aTerminationRequestEndsThroughTheShutdownSequence_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void aTerminationRequestEndsThroughTheShutdownSequence()
    {
        QFETCH(int, signalNumber);
        UserFolders folders;
        TreeFixture tree;
        tree.writeFile(QStringLiteral("A/a.txt"), "a");
        tree.makeDir(QStringLiteral("B"));
        const QString a = tree.path(QStringLiteral("A"));
        const QString b = tree.path(QStringLiteral("B"));
        const qint64 job = addJob({QStringLiteral("Tiempo real"), a, b});
        QVERIFY(job > 0);
        QCOMPARE(cli({QStringLiteral("set"), QString::number(job), QStringLiteral("isRealTimeActive=true")}).exitCode, 0);
        QCOMPARE(cli({QStringLiteral("run"), QString::number(job)}).exitCode, 0);
        removeJobsBut({job});

        DesktopProgram program;
        QVERIFY(program.isRunning());
        bool watching = false;
        for (int attempt = 0; attempt < 15 && !watching; ++attempt) {
            tree.writeFile(QStringLiteral("A/ready.txt"), QByteArray::number(attempt));
            watching = waitForMirror(a, b, 2000 + attempt * 200);
        }
        QVERIFY2(watching, "the watched folder was never mirrored");

        // A large file (sparse: made at once, copied as real bytes) keeps the
        // copy going for a few seconds.
        {
            QFile big(a + QStringLiteral("/grande.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
        }
        QElapsedTimer waited;
        waited.start();
        while (temporaryFiles(b).isEmpty() && waited.elapsed() < 30000)
            QTest::qWait(5);
        QVERIFY2(!temporaryFiles(b).isEmpty(), "the copy never started");
        program.signal(signalNumber);
        QVERIFY2(program.endsWith(0, 15000), "the program did not end through its shutdown sequence");

        QCOMPARE(temporaryFiles(b), QStringList());
        const QFileInfo copied(b + QStringLiteral("/grande.bin"));
        QVERIFY(!copied.exists() || copied.size() == (qint64(1) << 30));
        const Output listed = cli({QStringLiteral("list")});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(!listed.out.section(QLatin1Char('\t'), 2, 2).startsWith(QStringLiteral("syncing")), qPrintable(listed.out));
        QVERIFY2(!listed.out.contains(QStringLiteral("\tsyncing\t")), qPrintable(listed.out));
    }

    void aLabelledDriveStartsItsJob()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root here");
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (mkfs.isEmpty())
            QSKIP("mkfs.vfat (dosfstools) is not installed");
        UserFolders folders;
        TreeFixture tree;
        tree.writeFile(QStringLiteral("A/foto.jpg"), "jpeg");
        const QString image = tree.path(QStringLiteral("drive.img"));
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 * 1024 * 1024));
        }
        QVERIFY(run(mkfs, {QStringLiteral("-n"), QStringLiteral("CVTEST"), image}));
        tree.makeDir(QStringLiteral("mnt"));
        const QString mountPoint = tree.path(QStringLiteral("mnt"));
        const qint64 job = addJob({QStringLiteral("Unidad"), tree.path(QStringLiteral("A")),
                                   mountPoint + QStringLiteral("/Respaldo"), QStringLiteral("--usb"),
                                   QStringLiteral("CVTEST")});
        QVERIFY(job > 0);
        removeJobsBut({job});

        DesktopProgram program;
        QVERIFY(program.isRunning());
        // The drives present at start are the detector's baseline.
        QTest::qWait(4000);
        if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint}))
            QSKIP("loop devices or the FAT file system are not available here");
        const auto unmount = qScopeGuard([mountPoint] { run(QStringLiteral("umount"), {mountPoint}); });
        QVERIFY2(waitForMirror(tree.path(QStringLiteral("A")), mountPoint + QStringLiteral("/Respaldo"), 30000),
                 "inserting the drive did not start its job");
    }
};

QTEST_GUILESS_MAIN(TestDesktopAutomation)
#include "tst_desktop_automation.moc"
