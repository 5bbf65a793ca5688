// The compact snapshot the analysis reads: what it finds must be exactly
// what the stored rows say, for any path, and taking a row must not leak into
// another copy of the table.

#include "store/JobStore.h"
#include "store/SnapshotTable.h"
#include "store/StoreFixture.h"

#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Folds a lookup into one string, such as "3@30" for size 3 and time 30, or "none" when nothing
// was found, so a single QCOMPARE checks presence, size and time together.
QString describe(const std::optional<SnapshotTable::Recorded>& recorded)
{
    return recorded ? QStringLiteral("%1@%2").arg(recorded->size).arg(recorded->modifiedUs) : QStringLiteral("none");
}

}  // namespace

class SnapshotTableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsEveryPathItHolds_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("top level") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        QTest::newRow("folders in turn")
            << QStringList{QStringLiteral("d/a"), QStringLiteral("d/b"), QStringLiteral("e/a"), QStringLiteral("d/c")};
        // The first two paths differ only in their separator and must stay two rows: the test
        // expects as many rows as paths, each with its own values.
        QTest::newRow("either separator")
            << QStringList{QStringLiteral("docs\\b.txt"), QStringLiteral("docs/b.txt"), QStringLiteral("docs\\c")};
        QTest::newRow("not ascii") << QStringList{QStringLiteral("ñ/🎵.mp3"), QStringLiteral("ñ/é"), QStringLiteral("日本/語")};
        // "a" is at once a file, a folder and the start of "ab", and "a/" leaves an empty name
        // after the separator; none may be taken for another.
        QTest::newRow("a name that is a folder's prefix")
            << QStringList{QStringLiteral("ab"), QStringLiteral("a/b"), QStringLiteral("a"), QStringLiteral("a/")};
        // Integer division puts 37 files in a folder: i = 36 gives f0/file36 and i = 37 gives
        // f1/file37, so 5000 rows spread over 136 folders.
        QStringList many;
        for (int i = 0; i < 5000; ++i)
            many << QStringLiteral("f%1/file%2").arg(i / 37).arg(i);
        QTest::newRow("growing past its first room") << many;
    }

    void findsEveryPathItHolds()
    {
        QFETCH(QStringList, paths);
        SnapshotTable table;
        // The index serves as size and, times a million, as time, so each row is unique and a
        // lookup that lands on the wrong one fails: row 3 must read "3@3000000".
        for (qsizetype i = 0; i < paths.size(); ++i)
            table.append(paths[i].toUtf8(), i, i * 1000000);

        QCOMPARE(table.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            QCOMPARE(describe(table.find(paths[i])), QStringLiteral("%1@%2").arg(i).arg(i * 1000000));
        // Near misses of stored paths: a folder with no name, a name cut short, a leading
        // separator and a null string. The contains() check lets a data row hold one of them
        // without failing here.
        for (const QString& absent : {QStringLiteral("zz"), QStringLiteral("d/"), QStringLiteral("a.tx"),
                                      QStringLiteral("/a.txt"), QString()})
            QVERIFY2(!table.find(absent) || paths.contains(absent), qPrintable(absent));
    }

    void takenRowsAreLeftOutOfTheRest()
    {
        SnapshotTable table;
        for (const char* path : {"a", "d/b", "d/c", "e/f"})
            table.append(path, 1, 2);
        // Copied before the first take, so all four rows must still be untaken in it at the end.
        const SnapshotTable copy = table;

        QCOMPARE(describe(table.take(u"d/b")), QStringLiteral("1@2"));
        // A second take of the same path must come back empty, and find() must no longer see the
        // row either.
        QCOMPARE(describe(table.take(u"d/b")), QStringLiteral("none"));
        QCOMPARE(describe(table.find(u"d/b")), QStringLiteral("none"));
        QVERIFY(table.take(u"e/f"));
        QCOMPARE(table.untakenPaths(), (QStringList{QStringLiteral("a"), QStringLiteral("d/c")}));
        // The copy took nothing.
        QCOMPARE(copy.untakenPaths().size(), 4);
        QCOMPARE(describe(copy.find(u"d/b")), QStringLiteral("1@2"));
    }

    void aLaterRowOfAPathReplacesTheEarlier()
    {
        SnapshotTable table;
        table.append("d/x", 1, 10);
        table.append("d/y", 2, 20);
        // Same path as the first row: the table still counts two rows, answers with 3@30 and lists
        // d/x once.
        table.append("d/x", 3, 30);
        QCOMPARE(table.size(), 2);
        QCOMPARE(describe(table.find(u"d/x")), QStringLiteral("3@30"));
        QCOMPARE(table.untakenPaths(), (QStringList{QStringLiteral("d/x"), QStringLiteral("d/y")}));
    }

    void readFromTheStoreAsTheRowsSay()
    {
        StoreFolder folder;
        JobStore store(folder.resolver());
        const qint64 job = store.insertJob(sampleJob(QStringLiteral("uno")));
        const qint64 other = store.insertJob(sampleJob(QStringLiteral("dos")));
        // 5 << 32 is 21474836480, a size that does not fit in 32 bits, and the 999 ms give one
        // time a fraction of a second.
        store.replaceSnapshotsForJob(job, {snapshotRow(job, QStringLiteral("docs\\b.txt"), 5, localTime(9, 30, 15, 999)),
                                           snapshotRow(job, QStringLiteral("a.txt"), 0, localTime(9, 30, 16)),
                                           snapshotRow(job, QStringLiteral("ñ\\🎵.mp3"), qint64(5) << 32,
                                                       localTime(9, 30, 17))});
        store.replaceSnapshotsForJob(other, {snapshotRow(other, QStringLiteral("otro.txt"), 1)});

        const SnapshotTable table = store.getSnapshotTableForJob(job);
        const QList<FileSnapshot> rows = store.getSnapshotsForJob(job);
        QCOMPARE(table.size(), rows.size());
        for (const FileSnapshot& row : rows) {
            // Compared with the rows the store gives back, not with the values written, so both
            // ways of reading must agree on whatever was kept. Milliseconds times 1000 give the
            // table's microseconds.
            QCOMPARE(describe(table.find(row.relativePath)),
                     QStringLiteral("%1@%2").arg(row.fileSize).arg(row.lastModified.toMSecsSinceEpoch() * 1000));
        }
        QVERIFY(!table.find(u"otro.txt"));
        QVERIFY(store.getSnapshotTableForJob(other + 1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SnapshotTableTest)
#include "tst_snapshot_table.moc"
