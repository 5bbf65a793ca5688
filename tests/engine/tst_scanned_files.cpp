#include "engine/ScannedFiles.h"

#include <QTest>

using namespace corvane;

// The compact store of a scanned tree, beyond one block of entries: paths and
// figures come back exactly, in whatever order they are taken, also after the
// blocks they lived in have been freed.
class ScannedFilesTest : public QObject {
    Q_OBJECT

    static QString pathOf(int i)
    {
        // Non-ASCII, astral and plain names mixed, of varied lengths.
        switch (i % 3) {
        case 0: return QStringLiteral("carpeta_%1\\documento_%2.dat").arg(i / 100).arg(i);
        case 1: return QStringLiteral("carpeta\\música\\ñandú_%1.mp3").arg(i);  // non-ASCII past a word of ASCII
        default: return QStringLiteral("🎵%1").arg(i);
        }
    }
    // Every permission pattern; one owner for the first block's start, then
    // a few others, some with an attribute digest, as a real tree mixes them.
    static FileMetadata metadataOf(int i)
    {
        const qint64 owner = i < 700 ? 1000 : 1000 + i % 5;
        return FileMetadata{i * 7, 1700000000000000 + i, quint32(i % 4096), owner, owner + (i % 2),
                            i % 7 == 0 ? quint64(0xABCD0000 + i % 3) : 0};
    }
    static bool sameAttributes(const FileMetadata& found, const FileMetadata& wanted)
    {
        return found.permissions == wanted.permissions && found.ownerId == wanted.ownerId
            && found.groupId == wanted.groupId && found.securityDigest == wanted.securityDigest;
    }

private Q_SLOTS:
    void everyEntryComesBackOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lookupStride");  // every n-th entry looked up, backwards
        QTest::newRow("in order, three blocks") << 2500 << 1;
        QTest::newRow("out of order, three blocks") << 2500 << 3;
        QTest::newRow("one block") << 10 << 2;
    }
    void everyEntryComesBackOnce()
    {
        QFETCH(int, count);
        QFETCH(int, lookupStride);
        ScannedFiles files;
        for (int i = 0; i < count; ++i)
            files.append(pathOf(i), metadataOf(i));
        QCOMPARE(files.size(), count);

        QSet<int> looked;
        if (lookupStride == 1) {
            // Forward, as two copies of one tree list: blocks are freed on the way.
            for (int i = 0; i < count / 2; ++i) {
                const std::optional<FileMetadata> found = files.take(pathOf(i));
                QVERIFY2(found, qPrintable(pathOf(i)));
                QCOMPARE(found->size, metadataOf(i).size);
                QCOMPARE(found->modifiedUs, metadataOf(i).modifiedUs);
                QVERIFY(sameAttributes(*found, metadataOf(i)));
                looked.insert(i);
            }
        } else {
            for (int i = count - 1; i >= 0; i -= lookupStride) {
                const std::optional<FileMetadata> found = files.take(pathOf(i));
                QVERIFY2(found, qPrintable(pathOf(i)));
                QCOMPARE(found->modifiedUs, metadataOf(i).modifiedUs);
                QVERIFY(sameAttributes(*found, metadataOf(i)));
                looked.insert(i);
            }
        }
        // Taken entries, in freed blocks or not, are gone.
        for (int i : std::as_const(looked))
            QVERIFY(!files.take(pathOf(i)));
        QVERIFY(!files.take(u"missing"));
        QCOMPARE(files.size(), count - looked.size());

        int next = 0;
        while (std::optional<ScannedFiles::Entry> entry = files.takeNext()) {
            while (looked.contains(next))
                ++next;
            QCOMPARE(entry->relativePath, pathOf(next));
            QCOMPARE(entry->metadata.size, metadataOf(next).size);
            QCOMPARE(entry->metadata.modifiedUs, metadataOf(next).modifiedUs);
            QVERIFY(sameAttributes(entry->metadata, metadataOf(next)));
            ++next;
        }
        while (looked.contains(next))
            ++next;
        QCOMPARE(next, count);
        QVERIFY(files.isEmpty());
        QVERIFY(!files.take(pathOf(0)));
    }

    // A name that UTF-8 cannot carry (an unpaired surrogate, which a file
    // name in a foreign encoding can decode to) keeps its exact text and is
    // not mistaken for the name its encoding would turn it into.
    void namesUtf8CannotCarry()
    {
        const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        const QString lookalike = QString::fromUtf8(lone.toUtf8());
        QVERIFY(lookalike != lone);
        ScannedFiles files;
        files.append(lookalike, FileMetadata{1, 1});
        files.append(lone, FileMetadata{2, 2});
        files.append(QStringLiteral("z"), FileMetadata{3, 3});
        QCOMPARE(files.take(lone)->size, 2);
        QVERIFY(!files.take(lone));
        const std::optional<ScannedFiles::Entry> first = files.takeNext();
        QVERIFY(first);
        QCOMPARE(first->relativePath, lookalike);
        QCOMPARE(first->metadata.size, 1);

        ScannedFiles walked;
        walked.append(lone, FileMetadata{4, 4});
        QCOMPARE(walked.takeNext()->relativePath, lone);
    }
};

QTEST_GUILESS_MAIN(ScannedFilesTest)
#include "tst_scanned_files.moc"
