/*
 * Checks the texts shown for byte counts, time left and a whole transfer, and the estimate that
 * supplies those figures. The text tests pass table rows to TransferTexts and compare strings
 * exactly. The estimate tests drive a TransferEstimate through a simulated run on a hand-moved
 * clock, so no real waiting takes place. The run moves the clock first and then records the new
 * byte count, and the test reads the resulting progress afterwards. Where a time left is compared
 * with bytes left divided by pace, a tolerance is allowed.
 */
#include "state/TransferEstimate.h"
#include "state/TransferTexts.h"

#include <QTest>

#include <cmath>

using namespace corvane;

namespace {

// The units are qint64 so that products such as 1024 * GiB are computed in 64 bits; in 32-bit int
// they would overflow.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
constexpr qint64 TiB = 1024 * GiB;

// A clock that moves only when the test moves it.
class ManualClock final : public Clock {
public:
    qint64 nowMs() const override { return m_ms; }
    void advance(qint64 ms) { m_ms += ms; }

private:
    // Starts away from 0, so a clock reading never equals the time elapsed in a run.
    qint64 m_ms = 1'000'000;
};

// A run copying at a steady pace, one event every `stepMs`.
struct PacedRun {
    // Must stay declared before estimate: members are initialized in declaration order, and
    // estimate is constructed from this clock.
    ManualClock clock;
    TransferEstimate estimate{clock};
    qint64 total = 0;
    qint64 copied = 0;
    // Counts only time spent in copyFor. Tests that advance the clock directly, as for a pause,
    // leave it unchanged.
    qint64 elapsedMs = 0;

    explicit PacedRun(qint64 totalBytes) : total(totalBytes) { estimate.record(0, total); }

    // Simulates ms of copying in whole steps, so a duration that is not a multiple of stepMs is
    // rounded up to the next step. The calls add up: a second one continues from the bytes and
    // time of the first.
    void copyFor(qint64 ms, double bytesPerSecond, qint64 stepMs = 100)
    {
        for (qint64 done = 0; done < ms; done += stepMs) {
            clock.advance(stepMs);
            elapsedMs += stepMs;
            // The bytes of a step are truncated to a whole number: 1 MiB/s over 100 ms gives
            // 104857, not 104857.6. Tests therefore work from copied rather than from pace times
            // time. The cap keeps copied from passing total.
            copied = qMin(total, copied + qint64(bytesPerSecond * double(stepMs) / 1000.0));
            estimate.record(copied, total);
        }
    }
    std::optional<qint64> secondsLeft() const { return estimate.progress().secondsLeft; }
};

// False when there is no estimate. The extra second on top of the relative tolerance allows for
// whole-second values when little time is left: 95 expected at 0.1 accepts 84.5 to 105.5.
bool near(std::optional<qint64> seconds, double expected, double tolerance = 0.1)
{
    return seconds && std::abs(double(*seconds) - expected) <= expected * tolerance + 1.0;
}

}  // namespace

class TestTransferProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test and uses the slot with the _data suffix to fill its
    // table. Column names and types must match the QFETCH calls, hence the qint64 casts on plain
    // literals.
    void byteSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 B");
        QTest::newRow("last whole bytes") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one KiB, no zero tenth") << KiB << QStringLiteral("1 KiB");
        // 1075 / 1024 is 1.0498, which rounds to 1.0 and drops the zero tenth; one byte more gives
        // 1.0508, which rounds to 1.1.
        QTest::newRow("a half, rounded down") << qint64(1075) << QStringLiteral("1 KiB");
        QTest::newRow("a half, rounded up") << qint64(1076) << QStringLiteral("1,1 KiB");
        QTest::newRow("one and a half MiB") << MiB + MiB / 2 << QStringLiteral("1,5 MiB");
        QTest::newRow("tenths up to 9,9") << qint64(10188) << QStringLiteral("9,9 KiB");
        QTest::newRow("9,95 is 10, whole") << qint64(10189) << QStringLiteral("10 KiB");
        QTest::newRow("whole from 10") << 340 * MiB + 300 * KiB << QStringLiteral("340 MiB");
        QTest::newRow("1023 KiB stays") << 1023 * KiB << QStringLiteral("1023 KiB");
        // Rounding can carry into the next unit: 1023.5 KiB becomes 1024 KiB, which must read as 1
        // MiB.
        QTest::newRow("1023,5 KiB rounds into MiB") << 1023 * KiB + 512 << QStringLiteral("1 MiB");
        QTest::newRow("one byte short of a MiB") << MiB - 1 << QStringLiteral("1 MiB");
        QTest::newRow("3,4 GiB") << qint64(3.4 * double(GiB)) << QStringLiteral("3,4 GiB");
        QTest::newRow("one TiB") << TiB << QStringLiteral("1 TiB");
        QTest::newRow("beyond the last unit") << 5000 * TiB << QStringLiteral("5000 TiB");
    }

    void byteSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(TransferTexts::byteSize(bytes), text);
    }

    void timeLeft_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing left") << qint64(0) << QString();
        QTest::newRow("one second") << qint64(1) << QStringLiteral("quedan ~5 s");
        QTest::newRow("forty") << qint64(40) << QStringLiteral("quedan ~40 s");
        QTest::newRow("seconds round up to 5") << qint64(41) << QStringLiteral("quedan ~45 s");
        // Seconds go up to the next multiple of 5, so 56 becomes 60 and has to be shown as a
        // minute.
        QTest::newRow("55 rounds into a minute") << qint64(56) << QStringLiteral("quedan ~1 min");
        QTest::newRow("minutes to the nearest") << qint64(89) << QStringLiteral("quedan ~1 min");
        QTest::newRow("half a minute up") << qint64(90) << QStringLiteral("quedan ~2 min");
        // 3569 s is 59.48 minutes and stays at 59; 3570 s is 59.5, rounds to 60 and moves into
        // hours.
        QTest::newRow("last minutes") << qint64(3569) << QStringLiteral("quedan ~59 min");
        QTest::newRow("into the hour") << qint64(3570) << QStringLiteral("quedan ~1 h");
        QTest::newRow("hours and minutes") << qint64(4800) << QStringLiteral("quedan ~1 h 20 min");
        QTest::newRow("whole hours") << qint64(3 * 3600 + 10) << QStringLiteral("quedan ~3 h");
    }

    void timeLeft()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TransferTexts::timeLeft(seconds), text);
    }

    void transfer_data()
    {
        QTest::addColumn<qint64>("copied");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("secondsLeft");  // -1: no estimate
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing to copy") << qint64(0) << qint64(0) << qint64(-1) << false << QString();
        QTest::newRow("no estimate yet") << 200 * MiB << qint64(3.4 * double(GiB)) << qint64(-1) << false
                                         << QStringLiteral("200 MiB de 3,4 GiB");
        QTest::newRow("with the time left") << qint64(1.2 * double(GiB)) << qint64(3.4 * double(GiB))
                                            << qint64(118) << false
                                            << QStringLiteral("1,2 GiB de 3,4 GiB - quedan ~2 min");
        QTest::newRow("all copied") << 5 * KiB << 5 * KiB << qint64(0) << false << QStringLiteral("5 KiB de 5 KiB");
        // The pace before a pause says nothing of when the run resumes.
        QTest::newRow("paused with the time left") << 390 * MiB << 6 * GiB << qint64(118) << true
                                                   << QStringLiteral("390 MiB de 6 GiB - En pausa");
        QTest::newRow("paused before an estimate") << qint64(0) << 25 * MiB << qint64(-1) << true
                                                   << QStringLiteral("0 B de 25 MiB - En pausa");
        QTest::newRow("paused, nothing to copy") << qint64(0) << qint64(0) << qint64(-1) << true << QString();
    }

    void transfer()
    {
        QFETCH(qint64, copied);
        QFETCH(qint64, total);
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, paused);
        QFETCH(QString, text);
        // The table holds plain qint64 values, so a negative number stands for an absent estimate
        // and is turned into nullopt here. 0 stays a real value, meaning nothing is left.
        const ByteProgress progress{copied, total, secondsLeft < 0 ? std::nullopt : std::optional<qint64>(secondsLeft)};
        QCOMPARE(TransferTexts::transfer(progress, paused), text);
    }

    // Nothing before 3 s and before 5% of the bytes; an estimate of the
    // pace as soon as either is reached (the figures shown lag a sample by at
    // most the display interval).
    void theEstimateWaitsForEnoughData_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<qint64>("enoughAtMs");
        // 5% of this total is 5,000,000 bytes, which takes 5 s at this pace, so the time limit is
        // reached first.
        QTest::newRow("3 s come first") << qint64(100'000'000) << 1e6 << TransferEstimate::warmUpMs;
        // 5% is 400,000 bytes, reached after 400 ms at 1,000,000 bytes per second.
        QTest::newRow("5% come first") << qint64(8'000'000) << 1e6 << qint64(400);
        QTest::newRow("5% with the first bytes") << qint64(2'000'000) << 1e6 << qint64(100);
    }

    void theEstimateWaitsForEnoughData()
    {
        QFETCH(qint64, total);
        QFETCH(double, bytesPerSecond);
        QFETCH(qint64, enoughAtMs);
        PacedRun run(total);
        QVERIFY(!run.secondsLeft());
        // Stops one step short of the threshold: for 400 ms it checks at 100, 200 and 300. For 100
        // ms the body does not run at all.
        while (run.elapsedMs + 100 < enoughAtMs) {
            run.copyFor(100, bytesPerSecond);
            QVERIFY2(!run.secondsLeft(), qPrintable(QString::number(run.elapsedMs)));
        }
        // Goes past the threshold by one display interval, so that the figures shown have had time
        // to catch up with the estimate.
        run.copyFor(enoughAtMs - run.elapsedMs + TransferEstimate::displayIntervalMs, bytesPerSecond);
        const double expected = double(total - run.copied) / bytesPerSecond;
        QVERIFY2(near(run.secondsLeft(), expected),
                 qPrintable(QStringLiteral("%1 s, expected %2").arg(run.secondsLeft().value_or(-1)).arg(expected)));
    }

    // A change of pace moves the estimate over a few seconds, not at once,
    // and it then settles on the new pace.
    void aChangeOfPaceIsSmoothed()
    {
        PacedRun run(2 * GiB);
        // Copies about 500 of 2048 MiB, leaving 1548 MiB, or about 31 s at this pace.
        run.copyFor(10'000, 50.0 * MiB);
        const double fastLeft = double(run.total - run.copied) / (50.0 * MiB);
        QVERIFY(near(run.secondsLeft(), fastLeft));

        // About 1528 MiB remain: 31 s at the old pace, 153 s at the new one. The two checks below
        // want a value between, above roughly 34 s and below roughly 107 s.
        run.copyFor(2000, 10.0 * MiB);
        const double slowLeft = double(run.total - run.copied) / (10.0 * MiB);
        QVERIFY2(*run.secondsLeft() > double(run.total - run.copied) / (50.0 * MiB) * 1.1,
                 qPrintable(QString::number(*run.secondsLeft())));
        QVERIFY2(*run.secondsLeft() < slowLeft * 0.7, qPrintable(QString::number(*run.secondsLeft())));

        // After 30 s more, about 1228 MiB remain, so the estimate should have settled near 123 s,
        // with the tighter 5% tolerance.
        run.copyFor(30'000, 10.0 * MiB);
        QVERIFY2(near(run.secondsLeft(), double(run.total - run.copied) / (10.0 * MiB), 0.05),
                 qPrintable(QString::number(*run.secondsLeft())));
    }

    // The deletes and the folder creation copy nothing: the pace is that of
    // the copying, not the average since the run began.
    void timeBeforeTheFirstByteIsNotAPace()
    {
        PacedRun run(100 * MiB);
        // Longer than the 3 s warm-up, yet with no bytes copied there is no pace to estimate from.
        run.copyFor(5000, 0.0);
        QVERIFY(!run.secondsLeft());
        // About 99 MiB remain, so about 99 s are expected. An average over all 6 s would give
        // nearly 600 s. An estimate is due after just 1 s and 1% of the bytes, so the idle 5 s
        // must count towards the warm-up, though not towards the pace.
        run.copyFor(1000, double(MiB));
        QVERIFY2(near(run.secondsLeft(), double(run.total - run.copied) / double(MiB)),
                 qPrintable(QString::number(run.secondsLeft().value_or(-1))));
    }

    // A pause is neither a slow stretch nor part of the warm-up.
    void aPauseDoesNotCount()
    {
        PacedRun early(100 * MiB);
        early.copyFor(1000, double(MiB));
        early.estimate.pause();
        early.clock.advance(20'000);
        early.estimate.resume();
        early.copyFor(1000, double(MiB));
        QVERIFY(!early.secondsLeft());  // 2 s copying, 2% of the bytes
        // Brings the copying time to 3.5 s, half a second beyond the warm-up, with still less than
        // 5% of the bytes copied.
        early.copyFor(1500, double(MiB));
        QVERIFY(early.secondsLeft().has_value());

        PacedRun later(100 * MiB);
        later.copyFor(5000, double(MiB));
        const std::optional<qint64> before = later.secondsLeft();
        QVERIFY(near(before, 95.0));
        later.estimate.pause();
        later.clock.advance(60'000);
        later.estimate.resume();
        // 6 MiB copied in 6 s leaves 94 s. If the 60 s pause counted, the average pace would give
        // over 1000 s.
        later.copyFor(1000, double(MiB));
        QVERIFY2(near(later.secondsLeft(), 94.0), qPrintable(QString::number(later.secondsLeft().value_or(-1))));
    }

    // Once nothing is left to copy (every byte, or the rest given up with
    // the files skipped), the time left is 0 at once and the text shows none.
    void aFinishedRunHasNoTimeLeft()
    {
        PacedRun run(10 * MiB);
        run.copyFor(4000, double(MiB));
        QVERIFY(run.secondsLeft().value_or(0) > 0);
        // Only 10 ms after the last event: the end must show at once instead of waiting for the
        // next refresh of the figures.
        run.clock.advance(10);
        run.estimate.record(run.total, run.total);
        // The parentheses around ByteProgress are needed: without them the preprocessor would take
        // the commas inside the braces as separators between macro arguments.
        QVERIFY(run.estimate.progress() == (ByteProgress{run.total, run.total, 0}));
        QCOMPARE(TransferTexts::transfer(run.estimate.progress()), QStringLiteral("10 MiB de 10 MiB"));

        PacedRun skipped(10 * MiB);
        skipped.copyFor(4000, double(MiB));
        // Gives up 2 of the 10 MiB. With about 4 MiB copied, about 4 MiB are left to copy instead
        // of 6.
        skipped.estimate.drop(2 * MiB);
        const double leftAfterTheDrop = double(8 * MiB - skipped.copied) / double(MiB);
        // Lets the shown figures refresh. The 0.3 s copied meanwhile falls within the extra second
        // that near allows.
        skipped.copyFor(300, double(MiB));
        QVERIFY2(near(skipped.secondsLeft(), leftAfterTheDrop),
                 qPrintable(QString::number(skipped.secondsLeft().value_or(-1))));
        skipped.clock.advance(10);
        // Drops exactly what remains after the first drop and the bytes copied, so nothing is left
        // although copied is below total.
        skipped.estimate.drop(skipped.total - 2 * MiB - skipped.copied);
        QCOMPARE(skipped.secondsLeft().value_or(-1), qint64(0));
        // Dropped bytes shorten the time left but do not reduce the total shown.
        QCOMPARE(skipped.estimate.progress().total, 10 * MiB);
    }

    // However many events come, the figures shown change a few times a second.
    void theFiguresShownChangeAFewTimesASecond()
    {
        PacedRun run(100 * MiB);
        QList<ByteProgress> shown{run.estimate.progress()};
        for (int i = 0; i < 1000; ++i) {
            // One event per millisecond for a second, each adding 1048 bytes, so figures refreshed
            // on every event would give about a thousand different values.
            run.copyFor(1, double(MiB), 1);
            if (!(run.estimate.progress() == shown.last()))
                shown.append(run.estimate.progress());
        }
        // The list includes the figures from before the first event, so 3 to 5 entries mean 2 to 4
        // changes within the second.
        QVERIFY2(shown.size() >= 3 && shown.size() <= 5, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.last().copied > 0);
    }
};

// Supplies a main without a GUI application, as the tests need no display. The moc include that
// follows is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTransferProgress)
#include "tst_transfer_progress.moc"
