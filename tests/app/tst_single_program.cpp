// One desktop program per store, through the real executable on the
// offscreen platform: a second start hands over to the first and ends with
// 0, while a program on another store (as parallel tests have) runs on.

#include "support/UserFolders.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using corvane::test::UserFolders;

namespace {

QString program()
{
    return qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/app/corvane");
}

// The program started on the user folders of the environment at this moment.
class Desktop {
public:
    explicit Desktop(const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
        process.waitForStarted(10000);
    }
    ~Desktop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    int finish(int ms)
    {
        if (!process.waitForFinished(ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QProcess process;
};

}  // namespace

class TestSingleProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartOnTheSameStoreHandsOver()
    {
        UserFolders folders;
        Desktop first;
        QVERIFY(first.process.state() == QProcess::Running);

        // The first one holds the store once its lock file says so.
        const QString lock = folders.dataFolder() + QStringLiteral("/corvane-desktop.lock");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) && QFileInfo(lock).size() > 0, 15000);

        Desktop second;
        QCOMPARE(second.finish(20000), 0);
        QVERIFY2(QString::fromUtf8(second.process.readAllStandardOutput())
                     .contains(QStringLiteral("Corvane ya está abierto (proceso %1): se muestra su ventana.")
                                   .arg(first.process.processId())),
                 "the second start did not say it handed over");
        Desktop hidden({QStringLiteral("--hidden")});
        QCOMPARE(hidden.finish(20000), 0);

        // Another store: its own program, which stays.
        {
            UserFolders elsewhere;
            Desktop other;
            QVERIFY(!other.process.waitForFinished(3000));
            QVERIFY(other.process.state() == QProcess::Running);
        }
        QVERIFY(first.process.state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleProgram)

#include "tst_single_program.moc"
