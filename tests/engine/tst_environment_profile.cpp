/*
 * Checks how EnvironmentProfile chooses its settings: four factories derive the worker count from
 * the number of processors and add fixed sizes and flags, detect picks one of them from the
 * operating system text and the raw target path, and toString renders the result. The worker
 * counts and fixed fields are compared with written-out values. The detect table compares with
 * what the factories return, so it relies on the factory tests for the numbers themselves.
 */
#include "engine/EnvironmentProfile.h"

#include <QTest>

using namespace corvane;

class EnvironmentProfileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workersFollowProcessorCount_data();
    void workersFollowProcessorCount();
    void factoriesCarryTheirFixedFields();
    void detectClassifiesTarget_data();
    void detectClassifiesTarget();
    void detectReadsProcessorsOnEveryCall();
    void textForm();
};

void EnvironmentProfileTest::workersFollowProcessorCount_data()
{
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("workstationLocal");
    QTest::addColumn<int>("workstationNetwork");
    QTest::addColumn<int>("serverLocal");
    QTest::addColumn<int>("serverNetwork");

    // P - 1 clamped to 4..8, 2..6, 2..4 and 1..2.
    QTest::newRow("P=1 (all at their floor)") << 1 << 4 << 2 << 2 << 1;
    // P - 1 is 2: raised to the floor of 4 in the first column, equal to the floor of 2 in the
    // next two, and equal to the ceiling of 2 in the last.
    QTest::newRow("P=3") << 3 << 4 << 2 << 2 << 2;
    // P - 1 is 4, which is the floor of the first range and the ceiling of the third, so three
    // columns agree.
    QTest::newRow("P=5") << 5 << 4 << 4 << 4 << 2;
    QTest::newRow("P=7") << 7 << 6 << 6 << 4 << 2;
    // P - 1 is 7, which fits the 4..8 range alone; the other three columns stay at their ceilings.
    QTest::newRow("P=8") << 8 << 7 << 6 << 4 << 2;
    QTest::newRow("P=64 (all at their ceiling)") << 64 << 8 << 6 << 4 << 2;
}

void EnvironmentProfileTest::workersFollowProcessorCount()
{
    QFETCH(int, processors);
    QFETCH(int, workstationLocal);
    QFETCH(int, workstationNetwork);
    QFETCH(int, serverLocal);
    QFETCH(int, serverNetwork);

    QCOMPARE(EnvironmentProfile::workstationLocal(processors).workers, workstationLocal);
    QCOMPARE(EnvironmentProfile::workstationNetwork(processors).workers, workstationNetwork);
    QCOMPARE(EnvironmentProfile::serverLocal(processors).workers, serverLocal);
    QCOMPARE(EnvironmentProfile::serverNetwork(processors).workers, serverNetwork);
}

void EnvironmentProfileTest::factoriesCarryTheirFixedFields()
{
    // The values follow the member order: label, workers, small chunk, large chunk, preCreateDirs,
    // isServer, isNetwork. Swapping two flags in the struct would still compile here but change
    // their meaning. The worker counts 7, 6, 4 and 2 are those of the P=8 row above.
    const EnvironmentProfile expected[] = {
        {QStringLiteral("Estación de Trabajo → Disco Local"), 7, 65536, 524288, true, false, false},
        {QStringLiteral("Estación de Trabajo → Unidad de Red"), 6, 65536, 262144, true, false, true},
        {QStringLiteral("Servidor → Disco Local"), 4, 65536, 262144, true, true, false},
        {QStringLiteral("Servidor → Unidad de Red"), 2, 32768, 131072, true, true, true},
    };
    QCOMPARE(EnvironmentProfile::workstationLocal(8), expected[0]);
    QCOMPARE(EnvironmentProfile::workstationNetwork(8), expected[1]);
    QCOMPARE(EnvironmentProfile::serverLocal(8), expected[2]);
    QCOMPARE(EnvironmentProfile::serverNetwork(8), expected[3]);
    // The arrow is the one character U+2192.
    QVERIFY(expected[0].perfil.contains(QChar(0x2192)));
}

void EnvironmentProfileTest::detectClassifiesTarget_data()
{
    QTest::addColumn<QString>("osVersion");
    QTest::addColumn<QString>("targetPath");
    QTest::addColumn<QString>("expectedFactory");

    const QString workstation = QStringLiteral("Windows 11 Pro");
    const QString server = QStringLiteral("Windows Server 2022 Standard");
    QTest::newRow("workstation, drive path") << workstation << QStringLiteral("D:\\Backup") << "workstationLocal";
    // Four backslashes in the literal are two in the path, and these two leading characters make
    // the target a network one.
    QTest::newRow("workstation, UNC path") << workstation << QStringLiteral("\\\\nas\\share\\b") << "workstationNetwork";
    QTest::newRow("server, drive path") << server << QStringLiteral("E:\\Data") << "serverLocal";
    QTest::newRow("server, UNC path") << server << QStringLiteral("\\\\host\\share") << "serverNetwork";
    // The word is found anywhere in the system text, whatever its case.
    QTest::newRow("'server' in any letter case") << QStringLiteral("Microsoft windows SERVER 2019")
                                                 << QStringLiteral("C:\\x") << "serverLocal";
    // The raw path is tested, never resolved: the extended-length form starts
    // with two backslashes, a UNC path written with slashes does not.
    QTest::newRow("extended-length drive path counts as network")
        << workstation << QStringLiteral("\\\\?\\C:\\Backup") << "workstationNetwork";
    QTest::newRow("UNC with forward slashes counts as local")
        << workstation << QStringLiteral("//nas/share") << "workstationLocal";
    QTest::newRow("single leading backslash is local") << workstation << QStringLiteral("\\share") << "workstationLocal";
    // Empty text contains no "server" and an empty path has no leading backslashes, so both tests
    // fall to their default side.
    QTest::newRow("empty path, empty OS text") << QString() << QString() << "workstationLocal";
}

// The table names the factory as text. A name other than the first three selects serverNetwork, so
// a new row must spell its factory exactly.
void EnvironmentProfileTest::detectClassifiesTarget()
{
    QFETCH(QString, osVersion);
    QFETCH(QString, targetPath);
    QFETCH(QString, expectedFactory);

    // With six processors both workstation profiles get 5 workers. They are still told apart,
    // since the comparison covers the label, the large chunk size and the network flag as well.
    const int processors = 6;
    const SystemInfo system{processors, osVersion};
    EnvironmentProfile expected;
    if (expectedFactory == QLatin1String("workstationLocal"))
        expected = EnvironmentProfile::workstationLocal(processors);
    else if (expectedFactory == QLatin1String("workstationNetwork"))
        expected = EnvironmentProfile::workstationNetwork(processors);
    else if (expectedFactory == QLatin1String("serverLocal"))
        expected = EnvironmentProfile::serverLocal(processors);
    else
        expected = EnvironmentProfile::serverNetwork(processors);

    QCOMPARE(EnvironmentProfile::detect(targetPath, system), expected);
}

void EnvironmentProfileTest::detectReadsProcessorsOnEveryCall()
{
    const QString target = QStringLiteral("C:\\t");
    // The same target is asked about twice with different processor counts: 2 gives 1, raised to
    // 4, and 7 gives 6. A result remembered from the first call would fail the second check.
    QCOMPARE(EnvironmentProfile::detect(target, SystemInfo{2, QString()}).workers, 4);
    QCOMPARE(EnvironmentProfile::detect(target, SystemInfo{7, QString()}).workers, 6);
    // The real machine: whatever it reports, the result is a valid profile.
    const EnvironmentProfile current = EnvironmentProfile::detect(target);
    // 1..8 spans the ranges of all four factories, so the check holds on a workstation and on a
    // server.
    QVERIFY(current.workers >= 1 && current.workers <= 8);
}

void EnvironmentProfileTest::textForm()
{
    QCOMPARE(EnvironmentProfile::workstationLocal(8).toString(),
             QStringLiteral("EnvironmentProfile(perfil: Estación de Trabajo → Disco Local, workers: 7, "
                            "chunkSmall: 64KB, chunkLarge: 512KB, preCreateDirs: true, isServer: false, "
                            "isNetwork: false)"));
    // One processor gives P - 1 = 0, raised to the floor of 1 worker, and 32768 and 131072 bytes
    // are shown as 32KB and 128KB.
    QCOMPARE(EnvironmentProfile::serverNetwork(1).toString(),
             QStringLiteral("EnvironmentProfile(perfil: Servidor → Unidad de Red, workers: 1, "
                            "chunkSmall: 32KB, chunkLarge: 128KB, preCreateDirs: true, isServer: true, "
                            "isNetwork: true)"));
    // Sizes are divided by 1024 with integer division.
    EnvironmentProfile odd = EnvironmentProfile::workstationLocal(4);
    // 1500 / 1024 gives 1 and 1023 / 1024 gives 0: the remainder is dropped, not rounded.
    odd.chunkSmall = 1500;
    odd.chunkLarge = 1023;
    QVERIFY(odd.toString().contains(QStringLiteral("chunkSmall: 1KB, chunkLarge: 0KB")));
}

QTEST_GUILESS_MAIN(EnvironmentProfileTest)
#include "tst_environment_profile.moc"
