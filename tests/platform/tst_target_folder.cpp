// The real file system's operations on an opened target folder: a copy's
// temporary file, the rename over the target and the clean-up all happen in
// the folder reached once, never through a link and never outside the root.

#include "platform/FileSystem.h"
#include "support/TreeFixture.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using corvane::test::TreeFixture;
using corvane::test::readTree;

namespace {

// Writes `content` into the new file `name` of the folder through the seam.
void writeThrough(FileSystem& fs, TargetFolder& folder, const QString& name, const QByteArray& content)
{
    TreeFixture source;
    source.writeFile(QStringLiteral("content"), content);
    std::unique_ptr<FileHandle> reader = fs.openForRead(source.path(QStringLiteral("content")));
    std::unique_ptr<FileHandle> writer = fs.openForWriteIn(folder, name);
    QByteArray buffer;
    while (fs.transferChunk(*reader, *writer, buffer, 65536) > 0) {
    }
    writer->close();
    reader->close();
}

}  // namespace

class TargetFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesRenamesAndRemovesInTheFolder_data();
    void writesRenamesAndRemovesInTheFolder();
    void refusesLinksOnTheWay_data();
    void refusesLinksOnTheWay();
    void refusesNamesThatLeaveTheFolder_data();
    void refusesNamesThatLeaveTheFolder();
    void missingFolderIsAnError();
};

void TargetFolderTest::writesRenamesAndRemovesInTheFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("the root itself") << QString();
    QTest::newRow("one level") << QStringLiteral("a");
    QTest::newRow("three levels") << QStringLiteral("a/b/c");
}

void TargetFolderTest::writesRenamesAndRemovesInTheFolder()
{
    QFETCH(QString, relative);
    TreeFixture tree;
    if (!relative.isEmpty())
        tree.makeDir(relative);
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    tree.writeFile(prefix + QStringLiteral("target.txt"), "old");
    FileSystem& fs = systemFileSystem();

    std::unique_ptr<TargetFolder> folder = fs.openTargetFolder(TargetPath{tree.root(), relative});
    writeThrough(fs, *folder, QStringLiteral("target.txt.corvanetmp"), "new");
    fs.replaceFileIn(*folder, QStringLiteral("target.txt.corvanetmp"), QStringLiteral("target.txt"));
    writeThrough(fs, *folder, QStringLiteral("left.corvanetmp"), "x");
    fs.removeFileIn(*folder, QStringLiteral("left.corvanetmp"));

    const QMap<QString, QByteArray> expected{{prefix + QStringLiteral("target.txt"), "new"}};
    QCOMPARE(readTree(tree.root()), expected);
}

void TargetFolderTest::refusesLinksOnTheWay_data()
{
    QTest::addColumn<QString>("linkAt");
    QTest::addColumn<QString>("folder");
    QTest::newRow("the folder itself is a link") << QStringLiteral("a") << QStringLiteral("a");
    QTest::newRow("a link above the folder") << QStringLiteral("a") << QStringLiteral("a/inner");
    QTest::newRow("a link two levels down") << QStringLiteral("x/y/a") << QStringLiteral("x/y/a/inner");
}

void TargetFolderTest::refusesLinksOnTheWay()
{
    QFETCH(QString, linkAt);
    QFETCH(QString, folder);
    TreeFixture tree;
    TreeFixture outside;
    outside.makeDir(QStringLiteral("inner"));
    outside.writeFile(QStringLiteral("inner/keep.txt"), "outside");
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    if (const QString above = linkAt.section(QLatin1Char('/'), 0, -2); !above.isEmpty())
        tree.makeDir(above);
    QVERIFY(QFile::link(outside.root(), tree.path(linkAt)));

    try {
        std::unique_ptr<TargetFolder> opened = systemFileSystem().openTargetFolder(TargetPath{tree.root(), folder});
        writeThrough(systemFileSystem(), *opened, QStringLiteral("keep.txt"), "through the link");
        QFAIL("a folder reached through a link was opened");
    } catch (const FileSystemError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("enlace")), qPrintable(error.toString()));
    }
    QCOMPARE(readTree(outside.root()), outsideBefore);
}

void TargetFolderTest::refusesNamesThatLeaveTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("itself") << QStringLiteral(".");
    QTest::newRow("a path") << QStringLiteral("../escape.txt");
    QTest::newRow("empty") << QString();
}

void TargetFolderTest::refusesNamesThatLeaveTheFolder()
{
    QFETCH(QString, name);
    TreeFixture tree;
    tree.makeDir(QStringLiteral("a"));
    FileSystem& fs = systemFileSystem();
    std::unique_ptr<TargetFolder> folder = fs.openTargetFolder(TargetPath{tree.root(), QStringLiteral("a")});
    QVERIFY_THROWS_EXCEPTION(FileSystemError, fs.openForWriteIn(*folder, name));
    QVERIFY_THROWS_EXCEPTION(FileSystemError, fs.replaceFileIn(*folder, name, QStringLiteral("b")));
    QVERIFY_THROWS_EXCEPTION(FileSystemError, fs.removeFileIn(*folder, name));
    QCOMPARE(readTree(tree.root()), (QMap<QString, QByteArray>{}));
}

void TargetFolderTest::missingFolderIsAnError()
{
    TreeFixture tree;
    tree.makeDir(QStringLiteral("a"));
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             systemFileSystem().openTargetFolder(TargetPath{tree.root(), QStringLiteral("a/missing")}));
    tree.writeFile(QStringLiteral("a/file"), "not a folder");
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             systemFileSystem().openTargetFolder(TargetPath{tree.root(), QStringLiteral("a/file")}));
}

QTEST_GUILESS_MAIN(TargetFolderTest)
#include "tst_target_folder.moc"
