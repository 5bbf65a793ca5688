/*
 * Checks the cron parser and its matching from three sides. One table pairs expressions with
 * moments and the expected answer, a second pairs malformed expressions with the text their error
 * must contain, and a generated run feeds in random texts for the cases no table lists. Each
 * table's _data method fills the rows that Qt Test hands one at a time to the method of the same
 * name. The tables fix the exact rules, while the random run checks properties that hold for
 * whatever was generated.
 */
#include "triggers/CronExpression.h"

#include <QRandomGenerator>
#include <QTest>

using namespace corvane;

class CronExpressionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matching_data();
    void matching();
    void invalidFormsNameTheirField_data();
    void invalidFormsNameTheirField();
    void generatedInputsAreScheduleOrError();
};

void CronExpressionTest::matching_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("matches");

    // 2026-06-01 is a Monday, 2026-06-07 a Sunday.
    const auto at = [](int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, 6, day), QTime(hour, minute, second));
    };
    QTest::newRow("step minute on a multiple") << "*/5 * * * *" << at(1, 10, 55) << true;
    QTest::newRow("step minute between multiples") << "*/5 * * * *" << at(1, 10, 57) << false;
    QTest::newRow("five fields mean second 0") << "*/5 * * * *" << at(1, 10, 55, 30) << false;
    QTest::newRow("weekdays on Monday") << "0 8 * * 1-5" << at(1, 8, 0) << true;
    QTest::newRow("weekdays on Sunday") << "0 8 * * 1-5" << at(7, 8, 0) << false;
    QTest::newRow("day 0 is Sunday") << "0 8 * * 0" << at(7, 8, 0) << true;
    QTest::newRow("day 7 is Sunday") << "0 8 * * 7" << at(7, 8, 0) << true;
    QTest::newRow("day 7 is not Saturday") << "0 8 * * 7" << at(6, 8, 0) << false;
    QTest::newRow("seconds step 30 at :30") << "*/30 * * * * *" << at(1, 9, 14, 30) << true;
    QTest::newRow("seconds step 30 at :15") << "*/30 * * * * *" << at(1, 9, 14, 15) << false;
    // 1-10/3 counts from the start of the range: 1, 4, 7, 10. Day 4 is in it and day 5 is not.
    QTest::newRow("stepped range hit") << "0 0 1-10/3 * *" << at(4, 0, 0) << true;
    QTest::newRow("stepped range miss") << "0 0 1-10/3 * *" << at(5, 0, 0) << false;
    // The part above 59 is cut off and 50 to 59 remain; a field fails only when nothing is left,
    // as hour 25 does in the table of invalid forms.
    QTest::newRow("range partly out of range") << "50-70 * * * *" << at(1, 3, 55) << true;
    QTest::newRow("list with duplicates") << "5,1,5 * * * *" << at(1, 3, 1) << true;
    QTest::newRow("list mixing forms") << "1,10-12,*/20 * * * *" << at(1, 3, 40) << true;
    // Counting from 0 gives 0, 5, 10, of which May and October are months; counting from 1 would
    // give 1, 6, 11 and reverse both rows.
    QTest::newRow("month step counts from 0") << "0 0 1 */5 *" << QDateTime(QDate(2026, 5, 1), QTime(0, 0)) << true;
    QTest::newRow("month step skips 1") << "0 0 1 */5 *" << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << false;
    // The 1st is a Monday, so the day of the month fits but Sunday does not, and one of the two is
    // not enough.
    QTest::newRow("day of month and week both needed") << "0 0 1 * 0" << at(1, 0, 0) << false;
    // Tabs and runs of spaces separate alike. The first six pieces read second 0, minute 0, hour
    // 12.
    QTest::newRow("pieces beyond six ignored") << "  0\t0 12 * * *  x y " << at(1, 12, 0) << true;
    // Twenty nines do not fit in 64 bits. The value must be dropped like any other out of range,
    // leaving the 0 to match.
    QTest::newRow("huge values are dropped") << "0,99999999999999999999 * * * *" << at(1, 3, 0) << true;
    QTest::newRow("huge range in order") << "0,99999999999999999998-99999999999999999999 * * * *" << at(1, 3, 0)
                                         << true;
    QTest::newRow("leading zeros on range ends") << "0,0005-000000000000000000000007 * * * *" << at(1, 3, 6) << true;
}

void CronExpressionTest::matching()
{
    QFETCH(QString, expression);
    QFETCH(QDateTime, moment);
    QFETCH(bool, matches);
    QCOMPARE(CronExpression::parse(expression).matches(moment), matches);
}

void CronExpressionTest::invalidFormsNameTheirField_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("named");

    QTest::newRow("step of 0") << "*/0 * * * *" << "Campo de minutos \"*/0\"";
    QTest::newRow("number with step") << "5/2 * * * *" << "Campo de minutos \"5/2\"";
    QTest::newRow("step not a number") << "*/x * * * *" << "Campo de minutos";
    QTest::newRow("three fields") << "* * *" << "3 campos";
    QTest::newRow("hour all out of range") << "0 25 * * *" << "Campo de horas \"25\"";
    QTest::newRow("seconds all out of range") << "61 * * * * *" << "Campo de segundos";
    QTest::newRow("reversed range") << "* * 10-5 * *" << "Campo de día del mes \"10-5\"";
    // The end is 2^64, which a wrapping 64-bit read would turn into 0. The valid 0 in front does
    // not rescue the list: a reversed range rejects the whole field.
    QTest::newRow("reversed huge range in a list")
        << "0,99999999999999999999-18446744073709551616 * * * *"
        << "Campo de minutos \"0,99999999999999999999-18446744073709551616\"";
    // The ends differ in the last digit only, which a double could not tell apart.
    QTest::newRow("reversed huge range, same length") << "* 1,99999999999999999999-99999999999999999998 * * *"
                                                      << "Campo de horas";
    // 12 down to 11, though the second end is the longer text: zeros must go before lengths are
    // compared.
    QTest::newRow("reversed range behind leading zeros") << "* * * 1,00012-0000011 *" << "Campo de mes";
    QTest::newRow("two slashes") << "* * * */2/3 *" << "Campo de mes";
    QTest::newRow("a name") << "* * * * mon" << "Campo de día de la semana \"mon\"";
    QTest::newRow("negative number") << "0 * * * * -1" << "Campo de día de la semana";
    QTest::newRow("empty list item") << "1,,2 * * * *" << "Campo de minutos";
    QTest::newRow("open range") << "* 3- * * *" << "Campo de horas";
}

void CronExpressionTest::invalidFormsNameTheirField()
{
    QFETCH(QString, expression);
    QFETCH(QString, named);
    try {
        CronExpression::parse(expression);
        QFAIL("accepted");
    } catch (const CronParseError& error) {
        // The message is decoded as UTF-8 because field names such as "día" carry accents.
        QVERIFY2(QString::fromUtf8(error.what()).contains(named), error.what());
    }
}

// Random texts over the syntax's own characters: each one is either a
// schedule whose every field can match, or a parse error with a text; no
// crash, no hang, no other exception. The two matching paths agree.
void CronExpressionTest::generatedInputsAreScheduleOrError()
{
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    QRandomGenerator random(20260615);
    const QString alphabet = QStringLiteral("0123456789*/-, ,  \t7x");
    int schedules = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int length = int(random.bounded(1, 40));
        for (int c = 0; c < length; ++c)
            text += alphabet.at(int(random.bounded(alphabet.size())));
        // Every third text is recast as a minute and an hour piece before three stars, which
        // brings more inputs near the accepted five fields.
        if (i % 3 == 0)
            text = QStringLiteral("%1 %2 * * *").arg(text.left(5), text.mid(5, 6));
        try {
            const CronExpression expression = CronExpression::parse(text);
            ++schedules;
            QVERIFY2(expression.minutes().any() && expression.hours().any() && expression.daysOfMonth().any()
                         && expression.months().any() && expression.daysOfWeek().any() && expression.seconds().any(),
                     qPrintable(text));
            // In UTC the clock reading and the epoch seconds agree, so both paths get the same
            // moment whatever the machine's time zone.
            const QDateTime moment =
                QDateTime::fromSecsSinceEpoch(qint64(random.bounded(2000000000u)), Qt::UTC);
            QCOMPARE(expression.matches(moment), expression.matchesLocalSeconds(moment.toSecsSinceEpoch()));
        } catch (const CronParseError& error) {
            QVERIFY2(qstrlen(error.what()) > 0, qPrintable(text));
        }
    }
    // Without one accepted text the checks on schedules would never have run, and the test would
    // pass on errors alone.
    QVERIFY(schedules > 0);
}

QTEST_GUILESS_MAIN(CronExpressionTest)
#include "tst_cron_expression.moc"
