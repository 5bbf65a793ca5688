// The real file system's comparison of two files' bytes: chunk by chunk, up
// to the first difference, never through a link and never of anything but a
// regular file.

#include "platform/FileSystem.h"
#include "support/TreeFixture.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace corvane;
using corvane::test::TreeFixture;

namespace {

// Byte i is (i * 7 + i / 251) mod 256. The first term alone repeats every 256 bytes, which would
// make all chunks of 4096 bytes alike; the second one shifts them, so byte 0 is 0 but byte 4096 is
// 16. A comparison that set the wrong chunks against each other would therefore show.
QByteArray pattern(qint64 size)
{
    // The loop sets every byte, so no uninitialized one leaves the function.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Takes the bytes by value, so the caller's array stays as it was for the rows that follow. `at`
// must lie inside the array; an empty one has no byte to change.
QByteArray changedAt(QByteArray bytes, qint64 at)
{
    // Flipping the lowest bit gives a different value whatever the byte was.
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

}  // namespace

class ContentEqualTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparesTheBytes_data();
    void comparesTheBytes();
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
};

void ContentEqualTest::comparesTheBytes_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("chunk");  // bytes per file and read
    QTest::addColumn<bool>("equal");

    // 12388 bytes: three full chunks of 4096 and a short last one of 100.
    const QByteArray large = pattern(3 * 4096 + 100);
    QTest::newRow("empty") << QByteArray() << QByteArray() << 4096 << true;
    QTest::newRow("small, same") << QByteArray("abc") << QByteArray("abc") << 4096 << true;
    QTest::newRow("small, other byte") << QByteArray("abc") << QByteArray("abd") << 4096 << false;
    // "abc" is the start of "abcd": comparing only as far as the shorter file goes would find no
    // difference.
    QTest::newRow("other size") << QByteArray("abc") << QByteArray("abcd") << 4096 << false;
    QTest::newRow("one empty") << QByteArray() << QByteArray("a") << 4096 << false;
    QTest::newRow("several chunks, same") << large << large << 4096 << true;
    QTest::newRow("several chunks, first byte") << large << changedAt(large, 0) << 4096 << false;
    QTest::newRow("several chunks, last byte") << large << changedAt(large, large.size() - 1) << 4096 << false;
    // Byte 8191 is the last one of the second chunk; 8192 would already belong to the third.
    QTest::newRow("several chunks, at a chunk's end") << large << changedAt(large, 2 * 4096 - 1) << 4096 << false;
    // Here the end of the files falls exactly on the end of a chunk, so no short chunk comes last.
    QTest::newRow("exactly two chunks, same") << pattern(8192) << pattern(8192) << 4096 << true;
    QTest::newRow("exactly two chunks, last byte") << pattern(8192) << changedAt(pattern(8192), 8191) << 4096 << false;
}

void ContentEqualTest::comparesTheBytes()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, chunk);
    QFETCH(bool, equal);

    TreeFixture tree;
    tree.writeFile(QStringLiteral("A/d/f.bin"), first);
    tree.writeFile(QStringLiteral("B/d/f.bin"), second);
    // Room for one chunk of each file: 8192 bytes for a chunk of 4096.
    QByteArray buffer(2 * chunk, Qt::Uninitialized);
    FileSystem& fs = systemFileSystem();
    const std::unique_ptr<TargetFolder> a = fs.openTargetRoot(tree.path(QStringLiteral("A")));
    const std::unique_ptr<TargetFolder> b = fs.openTargetRoot(tree.path(QStringLiteral("B")));
    const QString file = QStringLiteral("d/f.bin");
    QCOMPARE(fs.contentEqual(*a, *b, file, buffer), equal);
    // The answer must not depend on the order; for files of different sizes this also puts the
    // shorter one second.
    QCOMPARE(fs.contentEqual(*b, *a, file, buffer), equal);
}

void ContentEqualTest::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("inPlace");  // what B holds at d/f.bin
    // Every message contains the empty text, so the row "nothing" is told by its path and its code
    // alone.
    QTest::addColumn<QString>("message");  // part of the error's message
    // 0 means that the code is not compared.
    QTest::addColumn<int>("osCode");
    QTest::newRow("a link to an equal file") << "file link" << "enlace simbólico" << 0;
    QTest::newRow("a link on the way") << "folder link" << "enlace simbólico" << 0;
    QTest::newRow("a pipe") << "fifo" << "No es un archivo normal" << 0;
    QTest::newRow("a folder") << "folder" << "No es un archivo normal" << 0;
    QTest::newRow("nothing") << "missing" << "" << int(ENOENT);
}

void ContentEqualTest::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, inPlace);
    QFETCH(QString, message);
    QFETCH(int, osCode);

    TreeFixture tree;
    // A tree of its own, so that the links in B lead out of both compared roots. The file there
    // holds the same bytes as A's: a comparison that followed the link would answer "equal" and
    // end in QFAIL.
    TreeFixture outside;
    tree.writeFile(QStringLiteral("A/d/f.bin"), "same bytes");
    outside.writeFile(QStringLiteral("d/f.bin"), "same bytes");
    // Made for every row, so that B can be opened as a root; the row "nothing" leaves it empty.
    tree.makeDir(QStringLiteral("B"));
    const QString bFile = tree.path(QStringLiteral("B/d/f.bin"));
    if (inPlace == QStringLiteral("file link")) {
        tree.makeDir(QStringLiteral("B/d"));
        QVERIFY(QFile::link(outside.path(QStringLiteral("d/f.bin")), bFile));
    } else if (inPlace == QStringLiteral("folder link")) {
        QVERIFY(QFile::link(outside.path(QStringLiteral("d")), tree.path(QStringLiteral("B/d"))));
    } else if (inPlace == QStringLiteral("fifo")) {
        tree.makeDir(QStringLiteral("B/d"));
        // Nobody writes into it: an open that waited for a writer would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(bFile).constData(), 0600), 0);
    } else if (inPlace == QStringLiteral("folder")) {
        tree.makeDir(QStringLiteral("B/d/f.bin"));
    }

    QByteArray buffer(8192, Qt::Uninitialized);
    FileSystem& fs = systemFileSystem();
    const std::unique_ptr<TargetFolder> a = fs.openTargetRoot(tree.path(QStringLiteral("A")));
    const std::unique_ptr<TargetFolder> b = fs.openTargetRoot(tree.path(QStringLiteral("B")));
    const QString file = QStringLiteral("d/f.bin");
    // The odd entry is B's in both rounds, so the error has to name B's file whether B is passed
    // first or second.
    for (const bool bFirst : {false, true}) {
        try {
            const bool equal = bFirst ? fs.contentEqual(*b, *a, file, buffer) : fs.contentEqual(*a, *b, file, buffer);
            QFAIL(qPrintable(QStringLiteral("compared as %1").arg(equal ? QStringLiteral("equal")
                                                                         : QStringLiteral("different"))));
        } catch (const FileSystemError& error) {
            // The whole path of the file is expected, even where the link is the folder B/d above
            // it.
            QCOMPARE(error.path(), bFile);
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
            if (osCode != 0)
                QCOMPARE(error.osCode(), osCode);
        }
    }
}

QTEST_GUILESS_MAIN(ContentEqualTest)
#include "tst_content_equal.moc"
