/*
 * Checks the job record on its own, without a database: enumeration names, copying with changes,
 * equality and hash, the text and map forms, and the companion used for inserts. Most record tests
 * start from fullJob(), change a copy of its plain data and wrap it in a SyncJob to compare. A new
 * field has to be added in several places to stay covered: in fullJob(), as a row of the equality
 * table, in the expected text and in the key count.
 */
#include "store/JobEnums.h"
#include "store/SyncJob.h"
#include "store/SyncJobsCompanion.h"

#include <QTest>

#include <functional>

using namespace corvane;

namespace {

// A job whose every field differs from the defaults, so a field copied into
// the wrong place shows.
SyncJobData fullJob()
{
    SyncJobData d;
    d.id = 7;
    d.name = QStringLiteral("Fotos");
    d.sourcePath = QStringLiteral("C:\\Fotos");
    d.targetPath = QStringLiteral("E:\\Copia");
    d.status = JobStatus::synced;
    d.direction = SyncDirection::biDirectional;
    d.conflictRule = ConflictRule::skipIfExists;
    d.isReversedUi = true;
    d.isScheduleActive = true;
    d.cronExpression = QStringLiteral("0 3 * * *");
    d.triggerOnUsb = true;
    d.usbVolumeId = QStringLiteral("BACKUP");
    d.isRealTimeActive = true;
    d.scheduleType = ScheduleType::weekly;
    d.scheduleStartTime = QStringLiteral("07:05");
    d.scheduleDaysOfWeek = QStringLiteral("1,3,5");
    d.autoSyncOnNetwork = true;
    d.autoSyncIntervalMinutes = 15;
    d.autoSyncOnFileChanges = true;
    d.autoSyncDelaySeconds = 30;
    d.autoSyncOnIdle = true;
    d.autoSyncOnAppStart = true;
    d.ignoreOneHourDiff = true;
    d.copySecurityAttributes = true;
    d.copyLockedFiles = true;
    // These two flags are true in a fresh record, as recordTextForm() shows, so here it is false
    // that sets them apart from the default.
    d.propagateDeletions = false;
    d.propagateModifications = false;
    // Has both a fraction of 750 ms and a UTC clock: the map test needs the fraction to show that
    // milliseconds survive, and the equality table needs the clock to differ from local time.
    d.lastSyncTime = QDateTime::fromMSecsSinceEpoch(1709633730750, Qt::UTC);
    return d;
}

using Mutation = std::function<void(SyncJobData&)>;

}  // namespace

// The macro specialises a template of Qt's and so has to stand at global scope, after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Mutation)

class JobRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each list is walked by index and the index is cast to the enumeration, so the test pins the
    // numeric order of the values as well as their names. "idle" is in two of the lists, as
    // JobStatus 0 and ScheduleType 6: the template argument decides which one is meant.
    void enumerationNamesRoundTrip()
    {
        const QStringList statuses{"idle", "syncing", "synced", "error"};
        for (int i = 0; i < statuses.size(); ++i) {
            QCOMPARE(valueName(JobStatus(i)), statuses[i]);
            QCOMPARE(enumFromName<JobStatus>(statuses[i]), JobStatus(i));
        }
        const QStringList rules{"overwriteAlways", "skipIfExists", "compareTimestamp"};
        for (int i = 0; i < rules.size(); ++i)
            QCOMPARE(enumFromName<ConflictRule>(rules[i]), ConflictRule(i));
        const QStringList types{"daily", "weekly", "monthly", "once", "startup", "login", "idle"};
        for (int i = 0; i < types.size(); ++i)
            QCOMPARE(enumFromName<ScheduleType>(types[i]), ScheduleType(i));
        QCOMPARE(enumFromName<SyncDirection>(QStringLiteral("biDirectional")), SyncDirection::biDirectional);

        // The text form puts the type's name in front. It is for display only: enumFromName
        // doesn't accept it back.
        QCOMPARE(corvane::textForm(JobStatus::idle), QStringLiteral("JobStatus.idle"));
        QCOMPARE(corvane::textForm(ScheduleType::login), QStringLiteral("ScheduleType.login"));
    }

    // Names match exactly or not at all. Each row is a near miss: a value of SyncDirection, a
    // capital letter, the prefixed text form, and no text.
    void unknownNamesNameNoValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("other enumeration's value") << QStringLiteral("oneWay");
        QTest::newRow("wrong case") << QStringLiteral("Idle");
        QTest::newRow("text form") << QStringLiteral("JobStatus.idle");
        QTest::newRow("empty") << QString();
    }
    void unknownNamesNameNoValue()
    {
        QFETCH(QString, name);
        // An unknown name gives an empty result, so the caller decides what to do about it; it
        // doesn't fall back on the first value.
        QVERIFY(!enumFromName<JobStatus>(name));
    }

    void copyWithoutChangesIsEqual()
    {
        const SyncJob job(fullJob());
        QCOMPARE(job.copyWith(), job);
        QCOMPARE(job.copyWith(SyncJob::Changes{}), job);
    }

    // Each value given here differs from the one in fullJob(), so a slot that copyWith ignored, or
    // wrote into another field, breaks the comparison at the end.
    void copyWithTakesEveryGivenField()
    {
        const SyncJob job(fullJob());
        SyncJob::Changes c;
        c.name = QStringLiteral("Música");
        c.sourcePath = QStringLiteral("F:\\M");
        c.targetPath = QStringLiteral("G:\\M");
        c.status = JobStatus::error;
        c.direction = SyncDirection::oneWay;
        c.conflictRule = ConflictRule::overwriteAlways;
        c.isReversedUi = false;
        c.isScheduleActive = false;
        c.isRealTimeActive = false;
        c.scheduleType = std::optional<ScheduleType>(ScheduleType::idle);
        c.scheduleStartTime = std::optional<QString>(QStringLiteral("23:59"));
        // Sets the days to empty text, which is a value; compare lastSyncTime below, where an
        // empty optional in a filled slot takes the value away.
        c.scheduleDaysOfWeek = std::optional<QString>(QString());
        c.autoSyncOnNetwork = false;
        c.autoSyncIntervalMinutes = std::optional<int>(60);
        c.autoSyncOnFileChanges = false;
        c.autoSyncOnIdle = false;
        c.autoSyncOnAppStart = false;
        c.ignoreOneHourDiff = false;
        c.copySecurityAttributes = false;
        c.copyLockedFiles = false;
        c.propagateDeletions = true;
        c.propagateModifications = true;
        c.lastSyncTime = std::optional<QDateTime>();

        // Built by plain assignment and not through copyWith, so the two sides of the comparison
        // don't share the code under test.
        SyncJobData expected = fullJob();
        expected.name = QStringLiteral("Música");
        expected.sourcePath = QStringLiteral("F:\\M");
        expected.targetPath = QStringLiteral("G:\\M");
        expected.status = JobStatus::error;
        expected.direction = SyncDirection::oneWay;
        expected.conflictRule = ConflictRule::overwriteAlways;
        expected.isReversedUi = false;
        expected.isScheduleActive = false;
        expected.isRealTimeActive = false;
        expected.scheduleType = ScheduleType::idle;
        expected.scheduleStartTime = QStringLiteral("23:59");
        expected.scheduleDaysOfWeek = QString();
        expected.autoSyncOnNetwork = false;
        expected.autoSyncIntervalMinutes = 60;
        expected.autoSyncOnFileChanges = false;
        expected.autoSyncOnIdle = false;
        expected.autoSyncOnAppStart = false;
        expected.ignoreOneHourDiff = false;
        expected.copySecurityAttributes = false;
        expected.copyLockedFiles = false;
        expected.propagateDeletions = true;
        expected.propagateModifications = true;
        expected.lastSyncTime = std::nullopt;
        // id, cronExpression, triggerOnUsb, usbVolumeId and
        // autoSyncDelaySeconds stay as they were in fullJob().
        QCOMPARE(job.copyWith(c), SyncJob(expected));
    }

    // Tells "set to null" from "not mentioned": a filled slot with an empty optional clears
    // scheduleType, while the untouched slot in the second copy leaves it weekly.
    void copyWithNullableSlots()
    {
        const SyncJob job(fullJob());
        SyncJob::Changes clear;
        clear.scheduleType = std::optional<ScheduleType>();
        QCOMPARE(job.copyWith(clear).scheduleType(), std::nullopt);

        SyncJob::Changes keep;
        keep.name = QStringLiteral("x");
        QCOMPARE(job.copyWith(keep).scheduleType(), ScheduleType::weekly);
        QCOMPARE(job.copyWith(keep).lastSyncTime(), fullJob().lastSyncTime);
    }

    // Each field must take part in equality and hash: a record that differs
    // in that field alone is a different record.
    void everyFieldTakesPartInEquality_data()
    {
        QTest::addColumn<Mutation>("mutate");
        // Each row changes one field of fullJob() and must be enough to make the record unequal.
        // There are 28 rows of distinct changes' fields when the three for lastSyncTime count as
        // one, matching the 28 map keys.
        auto row = [](const char* name, Mutation m) { QTest::newRow(name) << m; };
        row("id", [](SyncJobData& d) { d.id = 8; });
        row("name", [](SyncJobData& d) { d.name += QLatin1Char('x'); });
        row("sourcePath", [](SyncJobData& d) { d.sourcePath += QLatin1Char('x'); });
        row("targetPath", [](SyncJobData& d) { d.targetPath += QLatin1Char('x'); });
        row("status", [](SyncJobData& d) { d.status = JobStatus::idle; });
        row("direction", [](SyncJobData& d) { d.direction = SyncDirection::oneWay; });
        row("conflictRule", [](SyncJobData& d) { d.conflictRule = ConflictRule::compareTimestamp; });
        row("isReversedUi", [](SyncJobData& d) { d.isReversedUi = false; });
        row("isScheduleActive", [](SyncJobData& d) { d.isScheduleActive = false; });
        row("cronExpression", [](SyncJobData& d) { d.cronExpression.reset(); });
        row("triggerOnUsb", [](SyncJobData& d) { d.triggerOnUsb = false; });
        // Differs from "BACKUP" in case alone, so the comparison must be case-sensitive.
        row("usbVolumeId", [](SyncJobData& d) { d.usbVolumeId = QStringLiteral("backup"); });
        row("isRealTimeActive", [](SyncJobData& d) { d.isRealTimeActive = false; });
        row("scheduleType", [](SyncJobData& d) { d.scheduleType.reset(); });
        row("scheduleStartTime", [](SyncJobData& d) { d.scheduleStartTime = QStringLiteral("07:06"); });
        row("scheduleDaysOfWeek", [](SyncJobData& d) { d.scheduleDaysOfWeek = QString(); });
        row("autoSyncOnNetwork", [](SyncJobData& d) { d.autoSyncOnNetwork = false; });
        row("autoSyncIntervalMinutes", [](SyncJobData& d) { d.autoSyncIntervalMinutes = 16; });
        row("autoSyncOnFileChanges", [](SyncJobData& d) { d.autoSyncOnFileChanges = false; });
        row("autoSyncDelaySeconds", [](SyncJobData& d) { d.autoSyncDelaySeconds.reset(); });
        row("autoSyncOnIdle", [](SyncJobData& d) { d.autoSyncOnIdle = false; });
        row("autoSyncOnAppStart", [](SyncJobData& d) { d.autoSyncOnAppStart = false; });
        row("ignoreOneHourDiff", [](SyncJobData& d) { d.ignoreOneHourDiff = false; });
        row("copySecurityAttributes", [](SyncJobData& d) { d.copySecurityAttributes = false; });
        row("copyLockedFiles", [](SyncJobData& d) { d.copyLockedFiles = false; });
        row("propagateDeletions", [](SyncJobData& d) { d.propagateDeletions = true; });
        row("propagateModifications", [](SyncJobData& d) { d.propagateModifications = true; });
        // One millisecond is enough to differ, although the store itself keeps only whole seconds.
        row("lastSyncTime instant", [](SyncJobData& d) { d.lastSyncTime = d.lastSyncTime->addMSecs(1); });
        row("lastSyncTime null", [](SyncJobData& d) { d.lastSyncTime.reset(); });
        // QDateTime's own == calls these two equal, since the instant is the same. The record has
        // to look at the kind of clock too, both in == and in the hash.
        row("lastSyncTime same instant, local", [](SyncJobData& d) { d.lastSyncTime = d.lastSyncTime->toLocalTime(); });
    }
    void everyFieldTakesPartInEquality()
    {
        QFETCH(Mutation, mutate);
        SyncJobData changed = fullJob();
        mutate(changed);
        QVERIFY(SyncJob(changed) != SyncJob(fullJob()));
        // Unequal values may share a hash in general; the demand that these differ is what shows
        // that the changed field enters the hash at all.
        QVERIFY(qHash(SyncJob(changed)) != qHash(SyncJob(fullJob())));
    }

    void equalRecordsHashAlike()
    {
        SyncJobData copy = fullJob();
        copy.name = QStringLiteral("Fo") + QStringLiteral("tos");  // same text, other storage
        QCOMPARE(SyncJob(copy), SyncJob(fullJob()));
        QCOMPARE(qHash(SyncJob(copy)), qHash(SyncJob(fullJob())));
        // With a seed other than the default, equal records must still agree, so the seed has to
        // be applied in the same way to both.
        QCOMPARE(qHash(SyncJob(copy), 42), qHash(SyncJob(fullJob()), 42));
    }

    void recordTextForm()
    {
        SyncJobData d;
        d.id = 1;
        d.name = QStringLiteral("Docs");
        d.sourcePath = QStringLiteral("C:\\A");
        d.targetPath = QStringLiteral("D:\\B");
        d.scheduleType = ScheduleType::daily;
        d.autoSyncIntervalMinutes = 5;
        // Only six fields are set, so the text also pins the defaults of the others, such as
        // oneWay, compareTimestamp and the two propagate flags being true. Empty optionals print
        // as null, enumerations with their type, and text without quotes.
        QCOMPARE(SyncJob(d).toString(),
                 QStringLiteral(
                     "SyncJob(id: 1, name: Docs, sourcePath: C:\\A, targetPath: D:\\B, status: JobStatus.idle, "
                     "direction: SyncDirection.oneWay, conflictRule: ConflictRule.compareTimestamp, "
                     "isReversedUi: false, isScheduleActive: false, cronExpression: null, triggerOnUsb: false, "
                     "usbVolumeId: null, isRealTimeActive: false, scheduleType: ScheduleType.daily, "
                     "scheduleStartTime: null, scheduleDaysOfWeek: null, autoSyncOnNetwork: false, "
                     "autoSyncIntervalMinutes: 5, autoSyncOnFileChanges: false, autoSyncDelaySeconds: null, "
                     "autoSyncOnIdle: false, autoSyncOnAppStart: false, ignoreOneHourDiff: false, "
                     "copySecurityAttributes: false, copyLockedFiles: false, propagateDeletions: true, "
                     "propagateModifications: true, lastSyncTime: null)"));
    }

    void recordMapForm()
    {
        const SyncJob job(fullJob());
        const QVariantMap map = job.toMap();
        // A QVariantMap sorts its keys by name, so the order of the fields has to come from a
        // separate list. Counting from 0, cronExpression is at index 9, after isScheduleActive.
        const QStringList keys = job.toMapKeys();
        QCOMPARE(keys.size(), 28);
        QCOMPARE(keys.first(), QStringLiteral("id"));
        QCOMPARE(keys[9], QStringLiteral("cronExpression"));
        QCOMPARE(keys.last(), QStringLiteral("lastSyncTime"));
        // The list and the map must name the same fields; order plays no part in this comparison.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(map.keyBegin(), map.keyEnd()));
        // Enumerations go into the map under their bare name, "synced", not as "JobStatus.synced".
        QCOMPARE(map[QStringLiteral("status")], QVariant(QStringLiteral("synced")));
        QCOMPARE(map[QStringLiteral("scheduleType")], QVariant(QStringLiteral("weekly")));
        // The time is given in milliseconds since the epoch, with the 750 intact, unlike the whole
        // seconds of the database column.
        QCOMPARE(map[QStringLiteral("lastSyncTime")].toLongLong(), 1709633730750);
        QCOMPARE(map[QStringLiteral("propagateDeletions")], QVariant(false));

        const QVariantMap empty = SyncJob().toMap();
        QVERIFY(empty[QStringLiteral("lastSyncTime")].isNull());
        QVERIFY(empty[QStringLiteral("cronExpression")].isNull());
        QVERIFY(empty[QStringLiteral("autoSyncIntervalMinutes")].isNull());
    }

    // A companion field has three states: absent, present with null, and present with a value.
    // Absent leaves the choice to the column's default, while a present null is written as such.
    void companionInsertForm()
    {
        const SyncJobsCompanion plain = SyncJobsCompanion::insert(
            QStringLiteral("N"), QStringLiteral("S"), QStringLiteral("T"), SyncDirection::biDirectional,
            ConflictRule::skipIfExists, true, false);
        // insert() takes no status: it fills in idle by itself, so this field is present although
        // the caller never gave it.
        QCOMPARE(plain.status, OptionalField<JobStatus>(JobStatus::idle));
        QCOMPARE(plain.isScheduleActive, OptionalField<bool>(true));
        QCOMPARE(plain.triggerOnUsb, OptionalField<bool>(false));
        QVERIFY(!plain.id.isPresent());
        QVERIFY(!plain.cronExpression.isPresent());
        QVERIFY(!plain.usbVolumeId.isPresent());
        QVERIFY(!plain.propagateDeletions.isPresent());
        QVERIFY(!plain.lastSyncTime.isPresent());

        // The two flags are isScheduleActive, then triggerOnUsb. The empty optional after them is
        // passed on purpose as a null cronExpression, which the checks below tell apart from
        // leaving the argument out.
        const SyncJobsCompanion withNull = SyncJobsCompanion::insert(
            QStringLiteral("N"), QStringLiteral("S"), QStringLiteral("T"), SyncDirection::oneWay,
            ConflictRule::overwriteAlways, false, true, std::optional<QString>(), std::optional<QString>(QStringLiteral("USB")));
        QVERIFY(withNull.cronExpression.isPresent());
        QVERIFY(!withNull.cronExpression.value());
        QCOMPARE(withNull.usbVolumeId.value(), QStringLiteral("USB"));

        // Text shows the three states as Value.absent(), Value(null) and Value(...). Only the
        // start, a middle stretch and the end are compared, so the fields between them are not
        // pinned here.
        QVERIFY(withNull.toString().startsWith(QStringLiteral(
            "SyncJobsCompanion(id: Value.absent(), name: Value(N), sourcePath: Value(S), targetPath: Value(T), "
            "status: Value(JobStatus.idle), direction: Value(SyncDirection.oneWay), ")));
        QVERIFY(withNull.toString().contains(QStringLiteral("cronExpression: Value(null), triggerOnUsb: Value(true), "
                                                            "usbVolumeId: Value(USB), isRealTimeActive: Value.absent()")));
        QVERIFY(withNull.toString().endsWith(QStringLiteral("lastSyncTime: Value.absent())")));
    }
};

QTEST_GUILESS_MAIN(JobRecordTest)
#include "tst_job_record.moc"
