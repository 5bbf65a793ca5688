/*
 * Checks how the schedule fields of a job become a cron expression, and how a typed expression is
 * judged. Rows of fields are built into a SyncJob, passed through applyScheduleFields with a given
 * moment, and compared with the expected expression. The moment is an argument, so the results do
 * not depend on the day the tests run. One further test feeds a result to CronExpression and asks
 * which days it matches, and another compares error texts.
 */
#include "store/SyncJob.h"
#include "triggers/CronExpression.h"
#include "triggers/ScheduleCron.h"

#include <QTest>

using namespace corvane;

namespace {

using Type = std::optional<ScheduleType>;
using Text = std::optional<QString>;

// The id and name are arbitrary. Leaving out the expression gives a job that has none stored yet.
SyncJob jobWith(Type type, Text time, Text days, Text cron = std::nullopt)
{
    SyncJobData data;
    data.id = 7;
    data.name = QStringLiteral("Programado");
    data.isScheduleActive = true;
    data.scheduleType = type;
    data.scheduleStartTime = time;
    data.scheduleDaysOfWeek = days;
    data.cronExpression = cron;
    return SyncJob(data);
}

// Wednesday 2026-06-10, 07:05:30.
const QDateTime now(QDate(2026, 6, 10), QTime(7, 5, 30));

}  // namespace

class TestScheduleCron : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fieldsGiveTheExpression_data()
    {
        QTest::addColumn<Type>("type");
        QTest::addColumn<Text>("time");
        QTest::addColumn<Text>("days");
        QTest::addColumn<Text>("stored");  // the expression stored before
        // The moment taken as the present. Rows about a month's or a year's end bring their own
        // instead of the shared one.
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<Text>("expected");

        // No value at all, which differs from t(""), a value holding an empty string. The weekly
        // rows without days try both.
        const Text none;
        const auto t = [](const char* text) { return Text(QString::fromUtf8(text)); };
        // QTest checks at run time that a streamed value has exactly its column's type, so these
        // are optionals and not bare enum values.
        const Type daily(ScheduleType::daily), weekly(ScheduleType::weekly), monthly(ScheduleType::monthly),
            once(ScheduleType::once);
        // Cron puts the minute first and writes no leading zeros: 07:05 becomes "5 7".
        QTest::newRow("daily 07:05") << daily << t("07:05") << none << none << now << t("5 7 * * *");
        QTest::newRow("daily midnight") << daily << t("00:00") << none << none << now << t("0 0 * * *");
        QTest::newRow("daily 23:59") << daily << t("23:59") << none << none << now << t("59 23 * * *");
        QTest::newRow("daily, no time: the 21:00 shown") << daily << none << none << none << now << t("0 21 * * *");
        QTest::newRow("daily replaces a typed expression")
            << daily << t("06:30") << none << t("*/5 * * * *") << now << t("30 6 * * *");
        QTest::newRow("weekly L X V") << weekly << t("07:05") << t("1,3,5") << none << now << t("5 7 * * 1,3,5");
        // The stored days run from 1 to 7 with Sunday last, while the expression counts Sunday as
        // 0.
        QTest::newRow("weekly Sunday is cron's 0") << weekly << t("23:59") << t("7") << none << now << t("59 23 * * 0");
        // Sunday moves from last to first once it is 0: 1,6,7 turns into 0,1,6.
        QTest::newRow("weekly with Sunday, ascending")
            << weekly << t("00:00") << t("1,6,7") << none << now << t("0 0 * * 0,1,6");
        // The old expression must go, otherwise the job would keep running on Mondays with no day
        // chosen.
        QTest::newRow("weekly, no days: no expression") << weekly << t("07:05") << t("") << t("5 7 * * 1") << now << none;
        QTest::newRow("weekly, null days: no expression") << weekly << t("07:05") << none << none << now << none;
        QTest::newRow("monthly: today's day") << monthly << t("08:30") << none << none << now << t("30 8 10 * *");
        // The stored expression's third field, 3, wins over today's 10, so saving on another day
        // does not move the job.
        QTest::newRow("monthly keeps its day when saved again")
            << monthly << t("09:00") << none << t("30 8 3 * *") << now << t("0 9 3 * *");
        // A day 31 would skip the shorter months; 28 exists in each month.
        QTest::newRow("monthly on the 31st runs on the 28th")
            << monthly << t("08:30") << none << none << QDateTime(QDate(2026, 5, 31), QTime(12, 0)) << t("30 8 28 * *");
        // The stored day field is "*", which names no day to keep, so today's 10 is used.
        QTest::newRow("monthly from a daily expression: today's day")
            << monthly << t("08:30") << none << t("30 8 * * *") << now << t("30 8 10 * *");
        QTest::newRow("once, later today") << once << t("23:59") << none << none << now << t("59 23 10 6 *");
        // The present is 07:05:30, so the minute 07:05 has already begun and the next one is on 11
        // June.
        QTest::newRow("once, the present minute: tomorrow") << once << t("07:05") << none << none << now
                                                             << t("5 7 11 6 *");
        QTest::newRow("once, midnight: tomorrow") << once << t("00:00") << none << none << now << t("0 0 11 6 *");
        // The expression has no year: from 31 December at 22:00, the next midnight is day 1 of
        // month 1.
        QTest::newRow("once across the year")
            << once << t("00:00") << none << none << QDateTime(QDate(2026, 12, 31), QTime(22, 0)) << t("0 0 1 1 *");
        for (const ScheduleType clockless : {ScheduleType::startup, ScheduleType::login, ScheduleType::idle}) {
            QTest::addRow("%s: no expression", qPrintable(valueName(clockless)))
                << Type(clockless) << t("07:05") << none << t("5 7 * * *") << now << none;
        }
        // Time and days are filled in here, but without a type they are ignored.
        QTest::newRow("no type: the typed expression stays")
            << Type() << t("07:05") << t("1") << t("*/5 * * * *") << now << t("*/5 * * * *");
    }

    void fieldsGiveTheExpression()
    {
        QFETCH(Type, type);
        QFETCH(Text, time);
        QFETCH(Text, days);
        QFETCH(Text, stored);
        QFETCH(QDateTime, at);
        QFETCH(Text, expected);
        const SyncJob job = jobWith(type, time, days, stored);
        const SyncJob applied = scheduleCron::applyScheduleFields(job, at);
        QCOMPARE(applied.cronExpression(), expected);
        // Only the expression is written.
        QCOMPARE(scheduleCron::withCronExpression(applied, stored), job);
        // Whatever the fields write, the scheduler reads.
        if (expected)
            QVERIFY(!scheduleCron::expressionError(*expected));
    }

    // At 07:05:30 the job becomes "5 7 11 6 *", so the days on both sides of 11 June must not
    // match.
    void onceMatchesOnlyItsNextOccurrence()
    {
        const SyncJob job = jobWith(ScheduleType::once, QStringLiteral("07:05"), std::nullopt);
        const CronExpression expression =
            CronExpression::parse(*scheduleCron::applyScheduleFields(job, now).cronExpression());
        QVERIFY(!expression.matches(QDateTime(QDate(2026, 6, 10), QTime(7, 5))));
        QVERIFY(expression.matches(QDateTime(QDate(2026, 6, 11), QTime(7, 5))));
        QVERIFY(!expression.matches(QDateTime(QDate(2026, 6, 12), QTime(7, 5))));
    }

    void expressionErrorsAreTheParsers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");  // empty: valid
        QTest::newRow("valid") << QStringLiteral("5 7 * * 1,3,5") << QString();
        // A sixth field is accepted; it stands in front and counts seconds.
        QTest::newRow("six fields") << QStringLiteral("*/30 * * * * *") << QString();
        QTest::newRow("three fields") << QStringLiteral("* * *")
                                      << QStringLiteral("la expresión tiene 3 campos y necesita al menos 5");
        QTest::newRow("step 0") << QStringLiteral("*/0 * * * *")
                                << QStringLiteral("Campo de minutos \"*/0\": el paso debe ser un número entero de al menos 1");
        // The minute field is good, so the message must name the hours and quote just that field.
        QTest::newRow("hour 24 only") << QStringLiteral("0 24 * * *")
                                      << QStringLiteral("Campo de horas \"24\": ningún valor cae dentro del rango 0-23");
    }

    void expressionErrorsAreTheParsers()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // A valid text must give an empty optional, not an optional holding an empty string.
        QCOMPARE(scheduleCron::expressionError(text), error.isEmpty() ? std::optional<QString>() : std::optional(error));
    }
};

// Runs with a QCoreApplication and no GUI. The moc include below is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestScheduleCron)
#include "tst_schedule_cron.moc"
