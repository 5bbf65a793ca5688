#include "store/AppDatabase.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTest>

using namespace corvane;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

namespace {

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

const QDateTime base = QDateTime::currentDateTime().addDays(-2);

}  // namespace

class TestCorvaneCli : public QObject {
    Q_OBJECT

    std::unique_ptr<UserFolders> m_folders;

    CliResult cli(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/cli/corvane-cli"), arguments);
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QList<SyncJob> storedJobs()
    {
        AppDatabase database([dir = m_folders->dataFolder()] { return dir; });
        return QCoro::waitFor(database.getAllJobs());
    }

    SyncJob storedJob(qint64 id)
    {
        for (const SyncJob& job : storedJobs()) {
            if (job.id() == id)
                return job;
        }
        return {};
    }

    qint64 add(const QStringList& arguments)
    {
        const CliResult result = cli(QStringList{QStringLiteral("add")} + arguments);
        if (result.exitCode != 0)
            return 0;
        return result.out.trimmed().toLongLong();
    }

private Q_SLOTS:
    void init() { m_folders = std::make_unique<UserFolders>(); }
    void cleanup() { m_folders.reset(); }

    void listShowsTheSampleJobsOnFirstStart()
    {
        const CliResult result = cli({QStringLiteral("list")});
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // A backslash is written doubled: the line stays one record whatever the names hold.
        QCOMPARE(lines[0], QStringLiteral("1\tSync Respaldo SSD\tidle\tD:\\\\Proyectos\\\\TrelwickApps\tE:\\\\Respaldos\\\\Proyectos"));
        QCOMPARE(lines[2].section(QLatin1Char('\t'), 1, 1), QStringLiteral("Fotografías USB"));
    }

    void addCreatesTheJobAsTheNewJobDialogDoes()
    {
        const qint64 plain = add({QStringLiteral("Fotos"), QStringLiteral("/src"), QStringLiteral("/dst")});
        QVERIFY(plain > 0);
        const qint64 usb = add({QStringLiteral("Llave"), QStringLiteral("/s"), QStringLiteral("/d"),
                                QStringLiteral("--two-way"), QStringLiteral("--usb"), QStringLiteral("BACKUP")});
        QCOMPARE(usb, plain + 1);

        const SyncJob first = storedJob(plain);
        QCOMPARE(first.name(), QStringLiteral("Fotos"));
        QCOMPARE(first.direction(), SyncDirection::oneWay);
        QCOMPARE(first.conflictRule(), ConflictRule::compareTimestamp);
        QVERIFY(!first.triggerOnUsb());
        QCOMPARE(first.usbVolumeId(), std::nullopt);
        const SyncJob second = storedJob(usb);
        QCOMPARE(second.direction(), SyncDirection::biDirectional);
        QVERIFY(second.triggerOnUsb());
        QCOMPARE(second.usbVolumeId(), std::optional<QString>(QStringLiteral("BACKUP")));
    }

    void setEditsTheSettingsFields()
    {
        const qint64 id = add({QStringLiteral("Editar"), QStringLiteral("/s"), QStringLiteral("/d")});
        const CliResult result = cli({QStringLiteral("set"), QString::number(id), QStringLiteral("name=Editado"),
                                      QStringLiteral("propagateDeletions=false"), QStringLiteral("autoSyncOnFileChanges=true"),
                                      QStringLiteral("isScheduleActive=true"), QStringLiteral("scheduleType=weekly"),
                                      QStringLiteral("scheduleDaysOfWeek=5,1,3"), QStringLiteral("scheduleStartTime=07:05"),
                                      QStringLiteral("autoSyncIntervalMinutes=15")});
        QCOMPARE(result.exitCode, 0);
        const SyncJob job = storedJob(id);
        QCOMPARE(job.name(), QStringLiteral("Editado"));
        QVERIFY(!job.propagateDeletions());
        QVERIFY(job.autoSyncOnFileChanges());
        QVERIFY(job.isRealTimeActive());
        QCOMPARE(job.scheduleType(), std::optional<ScheduleType>(ScheduleType::weekly));
        QCOMPARE(job.scheduleDaysOfWeek(), std::optional<QString>(QStringLiteral("1,3,5")));
        QCOMPARE(job.scheduleStartTime(), std::optional<QString>(QStringLiteral("07:05")));
        QCOMPARE(job.autoSyncIntervalMinutes(), std::optional<int>(15));
        QCOMPARE(job.cronExpression(), std::nullopt);

        QCOMPARE(cli({QStringLiteral("set"), QString::number(id), QStringLiteral("scheduleType=null")}).exitCode, 0);
        QCOMPARE(storedJob(id).scheduleType(), std::nullopt);
    }

    void badInputIsRefusedAndWritesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList{"sync", "1"};
        QTest::newRow("id not a number") << QStringList{"run", "abc"};
        QTest::newRow("unknown job") << QStringList{"run", "999"};
        QTest::newRow("remove unknown job") << QStringList{"remove", "999"};
        QTest::newRow("add too few") << QStringList{"add", "solo"};
        QTest::newRow("add empty name") << QStringList{"add", "", "/a", "/b"};
        QTest::newRow("add usb without label") << QStringList{"add", "n", "/a", "/b", "--usb"};
        QTest::newRow("add name too long") << QStringList{"add", QString(101, QLatin1Char('n')), "/a", "/b"};
        QTest::newRow("set nothing") << QStringList{"set", "1"};
        QTest::newRow("set unknown field") << QStringList{"set", "1", "colour=red"};
        QTest::newRow("set not an assignment") << QStringList{"set", "1", "name"};
        QTest::newRow("set bad boolean") << QStringList{"set", "1", "propagateDeletions=yes"};
        QTest::newRow("set bad time") << QStringList{"set", "1", "scheduleStartTime=25:00"};
        QTest::newRow("set bad day") << QStringList{"set", "1", "scheduleDaysOfWeek=1,8"};
        QTest::newRow("set empty name") << QStringList{"set", "1", "name="};
        QTest::newRow("set weekly without days")
            << QStringList{"set", "1", "isScheduleActive=true", "scheduleType=weekly", "scheduleDaysOfWeek="};
        QTest::newRow("set later bad value") << QStringList{"set", "1", "name=Cambiado", "copyLockedFiles=2"};
    }

    void badInputIsRefusedAndWritesNothing()
    {
        QFETCH(QStringList, arguments);
        QCOMPARE(cli({QStringLiteral("list")}).exitCode, 0);
        const QList<SyncJob> before = storedJobs();
        const CliResult result = cli(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(!result.err.trimmed().isEmpty(), "a clear message on standard error");
        QVERIFY(result.out.isEmpty());
        QCOMPARE(storedJobs(), before);
    }

    void analyzePrintsThePlan()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("nuevo.txt"), "n", base);
        a.writeFile(QStringLiteral("igual.txt"), "i", base);
        b.writeFile(QStringLiteral("igual.txt"), "i", base);
        const qint64 id = add({QStringLiteral("Plan"), a.root(), b.root()});
        const CliResult result = cli({QStringLiteral("analyze"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("copyToTarget\tnuevo.txt\n"));

        const qint64 broken = add({QStringLiteral("Roto"), a.path(QStringLiteral("missing")), b.root()});
        const CliResult failed = cli({QStringLiteral("analyze"), QString::number(broken)});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.err.contains(QStringLiteral("[ANALYZE - ERROR]")));
    }

    void runSynchronisesAndPrintsTheConsole()
    {
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        a.writeSizedFile(QStringLiteral("sub/dos.bin"), 200 * 1024, 2, base);
        const qint64 id = add({QStringLiteral("Ejecutar"), a.root(), b.root()});
        const CliResult result = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("[CONNECT] Conectado a trabajo: Ejecutar"));
        const auto indexOf = [&lines](const QString& piece) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].contains(piece))
                    return i;
            }
            return -1;
        };
        QVERIFY(indexOf(QStringLiteral("[ANALYZE] Iniciando descubrimiento")) > 3);
        QVERIFY(indexOf(QStringLiteral("[SYNC] Iniciando fase física")) > indexOf(QStringLiteral("[ANALYZE - OK]")));
        QCOMPARE(indexOf(QStringLiteral("[SYNC - OK] Respaldo finalizado")), lines.size() - 2);
        QCOMPARE(lines.last(), QStringLiteral("Resumen: 2 copiados, 0 actualizados, 0 borrados, 0 conflictos, 0 fallidos, 0 omitidos"));
        QCOMPARE(storedJob(id).status(), JobStatus::synced);

        // Nothing left to do: the run ends after the analysis, still successfully.
        const CliResult again = cli({QStringLiteral("run"), QString::number(id)});
        QCOMPARE(again.exitCode, 0);
        QVERIFY(!again.out.contains(QStringLiteral("[SYNC]")));

        const qint64 broken = add({QStringLiteral("Roto"), a.path(QStringLiteral("missing")), b.root()});
        QCOMPARE(cli({QStringLiteral("run"), QString::number(broken)}).exitCode, 1);
    }

    void removeDeletesTheJob()
    {
        const qint64 id = add({QStringLiteral("Quitar"), QStringLiteral("/s"), QStringLiteral("/d")});
        QCOMPARE(cli({QStringLiteral("remove"), QString::number(id)}).exitCode, 0);
        QCOMPARE(storedJob(id).id(), 0);
        QVERIFY(!cli({QStringLiteral("list")}).out.contains(QStringLiteral("Quitar")));
    }

    void helpPrintsTheUsage()
    {
        const CliResult result = cli({QStringLiteral("--help")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains(QStringLiteral("corvane-cli")));
        QVERIFY(!QFile::exists(m_folders->dataFolder() + QStringLiteral("/corvane.sqlite")));
    }
};

QTEST_GUILESS_MAIN(TestCorvaneCli)
#include "tst_corvane_cli.moc"
