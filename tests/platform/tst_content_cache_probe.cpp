// The probe that tells a run whether its sources are in memory already (the
// copy is then bound by the processors) or must come from the disk.

#include "platform/FileSystem.h"
#include "support/TreeFixture.h"

#include <QTest>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::TreeFixture;

namespace {

constexpr long tmpfsMagic = 0x01021994;

// Writes the file to the disk and asks the kernel to forget its pages; false
// where the file system keeps files in memory only.
bool dropFromMemory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statfs info {};
    const bool dropped = ::fstatfs(fd, &info) == 0 && info.f_type != tmpfsMagic && ::fsync(fd) == 0
                         && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

}  // namespace

class ContentCacheProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tellsMemoryFromDisk();
    void answersNothingForWhatItCannotOpen_data();
    void answersNothingForWhatItCannotOpen();
};

void ContentCacheProbeTest::tellsMemoryFromDisk()
{
    TreeFixture tree;
    tree.writeFile(QStringLiteral("f.dat"), QByteArray(64 * 1024, 'x'));
    const QString path = tree.path(QStringLiteral("f.dat"));
    FileSystem& fs = systemFileSystem();

    const std::optional<bool> justWritten = fs.isContentCached(path);
    if (!justWritten)
        QSKIP("this file system does not tell whether a read would wait");
    QCOMPARE(*justWritten, true);

    if (!dropFromMemory(path))
        QSKIP("this file system keeps its files in memory");
    QCOMPARE(fs.isContentCached(path), std::optional<bool>(false));
}

void ContentCacheProbeTest::answersNothingForWhatItCannotOpen_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("missing") << QStringLiteral("missing.dat");
    QTest::newRow("link to a file") << QStringLiteral("link.dat");
}

void ContentCacheProbeTest::answersNothingForWhatItCannotOpen()
{
    QFETCH(QString, entry);
    TreeFixture tree;
    tree.writeFile(QStringLiteral("f.dat"), "content");
    QVERIFY(QFile::link(tree.path(QStringLiteral("f.dat")), tree.path(QStringLiteral("link.dat"))));

    QCOMPARE(systemFileSystem().isContentCached(tree.path(entry)), std::nullopt);
}

QTEST_GUILESS_MAIN(ContentCacheProbeTest)
#include "tst_content_cache_probe.moc"
