#include "platform/DateTimeClock.h"
#include "store/EpochSeconds.h"

#include <QFile>
#include <QTest>

#include <ctime>

using namespace corvane;

// The converter must give exactly what QDateTime gives, in zones whose
// offsets change in awkward ways, on both sides of every change.
class EpochSecondsTest : public QObject {
    Q_OBJECT

    QByteArray m_savedTz;
    bool m_hadTz = false;

    static void useZone(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

    // Compares every value with QDateTime's own answer; returns the number of
    // mismatches and logs the first few.
    static int mismatches(const QList<QDateTime>& values)
    {
        EpochSecondsConverter converter;
        int wrong = 0;
        for (const QDateTime& value : values) {
            const qint64 expected = value.toMSecsSinceEpoch() / 1000;
            const qint64 actual = converter.seconds(value);
            if (actual != expected && ++wrong <= 5)
                qWarning("%s: expected %lld, got %lld", qPrintable(value.toString(Qt::ISODateWithMs)),
                         qint64(expected), qint64(actual));
        }
        return wrong;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
    }

    void cleanupTestCase()
    {
        if (m_hadTz)
            useZone(m_savedTz);
        else {
            qunsetenv("TZ");
            tzset();
        }
    }

    void sameAsQDateTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("year");
        QTest::newRow("UTC") << QByteArray("UTC") << 2024;
        QTest::newRow("Madrid, summer time") << QByteArray("Europe/Madrid") << 2024;
        QTest::newRow("Sao Paulo, changes at midnight") << QByteArray("America/Sao_Paulo") << 2018;
        QTest::newRow("Lord Howe, half-hour change") << QByteArray("Australia/Lord_Howe") << 2024;
        QTest::newRow("St John's, -03:30") << QByteArray("America/St_Johns") << 2024;
        QTest::newRow("Apia, skipped a whole day") << QByteArray("Pacific/Apia") << 2011;
        QTest::newRow("Madrid, before the epoch") << QByteArray("Europe/Madrid") << 1969;
    }
    void sameAsQDateTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, year);
        if (zone != "UTC" && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("time-zone data not installed");
        useZone(zone);

        QList<QDateTime> values;
        // Instants through the whole year, with odd milliseconds, made the
        // way the runs make them (both passes of a repeated hour included).
        const qint64 start = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 end = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 ms = start; ms < end; ms += 7 * 60 * 1000 + 13 * 1000 + 517)
            values.append(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
        // Wall-clock times built from a date and a time, also inside gaps and
        // repeated hours.
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1)) {
            for (int minute = 0; minute < 24 * 60; minute += 30)
                values.append(QDateTime(day, QTime(minute / 60, minute % 60, 15, 250), Qt::LocalTime));
        }
        // Other time specs pass straight through.
        values.append(QDateTime::fromMSecsSinceEpoch(start + 999, Qt::UTC));
        values.append(QDateTime::fromMSecsSinceEpoch(start - 1500, Qt::OffsetFromUTC, 3600));

        QCOMPARE(mismatches(values), 0);
    }

    // Reading back: the remembered values are QDateTime's own, on the local
    // clock, also after the converter has forgotten and started over.
    void localDateTimesSameAsQDateTime_data() { sameAsQDateTime_data(); }
    void localDateTimesSameAsQDateTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, year);
        if (zone != "UTC" && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("time-zone data not installed");
        useZone(zone);

        LocalDateTimeConverter converter(64);
        const qint64 start = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        int wrong = 0;
        // Every value asked for twice, once fresh and once remembered (or
        // forgotten again, 64 values on).
        for (qint64 step = 0; step < 2 * 365 * 24; ++step) {
            const qint64 seconds = start + (step % (365 * 24)) * 3600 + 1799;
            const QDateTime expected = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
            for (int twice = 0; twice < 2; ++twice) {
                const QDateTime actual = converter.at(seconds);
                if ((actual != expected || !isLocalClock(actual)
                     || actual.toString(Qt::ISODate) != expected.toString(Qt::ISODate))
                    && ++wrong <= 5)
                    qWarning("%lld: expected %s, got %s", qint64(seconds), qPrintable(expected.toString(Qt::ISODate)),
                             qPrintable(actual.toString(Qt::ISODate)));
            }
        }
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(EpochSecondsTest)
#include "tst_epoch_seconds.moc"
