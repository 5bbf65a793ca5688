// The real file system's operations on an opened target folder: a copy's
// temporary file, the rename over the target and the clean-up all happen in
// the folder reached once, never through a link and never outside the root.

#include "platform/FileSystem.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvane;
using corvane::test::TreeFixture;
using corvane::test::readTree;

namespace {

// Writes `content` into the new file `name` of the folder through the seam.
void writeThrough(FileSystem& fs, TargetFolder& folder, const QString& name, const QByteArray& content)
{
    // The content is first put into a file of its own temporary tree, because transferChunk copies
    // from one open handle to another and takes no bytes from memory. The source tree lies apart
    // from the folder under test, so it never shows up in the trees the tests compare.
    TreeFixture source;
    source.writeFile(QStringLiteral("content"), content);
    std::unique_ptr<FileHandle> reader = fs.openForRead(source.path(QStringLiteral("content")));
    std::unique_ptr<FileHandle> writer = fs.openForWriteIn(folder, name);
    QByteArray buffer;
    // Each call moves up to 65536 bytes and returns how many it moved. The body is empty because
    // the condition does the copying, and a result of 0 ends the loop, which an empty source
    // reaches at once.
    while (fs.transferChunk(*reader, *writer, buffer, 65536) > 0) {
    }
    writer->close();
    reader->close();
}

// The folder `relative` below `root`, reached from the root path or, with
// `heldRoot`, through a root opened once (and kept in `heldRoot`).
std::unique_ptr<TargetFolder> openFolder(const QString& root, const QString& relative, bool throughHeldRoot,
                                         std::unique_ptr<TargetFolder>& heldRoot)
{
    // The caller declares heldRoot before the folder it receives, so the root handle is destroyed
    // after the folder opened from it.
    FileSystem& fs = systemFileSystem();
    if (!throughHeldRoot)
        return fs.openTargetFolder(TargetPath{root, relative});
    // The root is opened on the first call only. A later call with the same holder reuses that
    // handle and does not look at `root` again, which lets a test check that a held root survives
    // a refused walk.
    if (!heldRoot)
        heldRoot = fs.openTargetRoot(root);
    return fs.openTargetFolderIn(*heldRoot, relative);
}

}  // namespace

// Each slot with a _data twin runs once for each row the twin adds. The tests judge by the tree
// left on disk, read back after the operations, and by the exception thrown, not by return values.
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
    void createsFoldersButNeverThroughALink_data();
    void createsFoldersButNeverThroughALink();
    void aHeldRootKeepsTheCopiesInTheFolderOpened();
};

void TargetFolderTest::writesRenamesAndRemovesInTheFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("throughHeldRoot");
    // Each depth is added twice, giving six rows, because openTargetFolder and openTargetFolderIn
    // are separate entry points that must behave alike.
    for (const bool held : {false, true}) {
        const char* how = held ? ", through a held root" : "";
        QTest::addRow("the root itself%s", how) << QString() << held;
        QTest::addRow("one level%s", how) << QStringLiteral("a") << held;
        QTest::addRow("three levels%s", how) << QStringLiteral("a/b/c") << held;
    }
}

void TargetFolderTest::writesRenamesAndRemovesInTheFolder()
{
    QFETCH(QString, relative);
    QFETCH(bool, throughHeldRoot);
    TreeFixture tree;
    if (!relative.isEmpty())
        tree.makeDir(relative);
    // readTree keys are relative to the root and have no leading slash. For "a/b/c" the key
    // becomes "a/b/c/target.txt", and for the root itself it stays "target.txt".
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    tree.writeFile(prefix + QStringLiteral("target.txt"), "old");
    FileSystem& fs = systemFileSystem();

    std::unique_ptr<TargetFolder> heldRoot;
    std::unique_ptr<TargetFolder> folder = openFolder(tree.root(), relative, throughHeldRoot, heldRoot);
    // The target already holds "old", so the rename has to replace an existing file. The second
    // temporary file is never renamed, which leaves removeFileIn something to clean up.
    writeThrough(fs, *folder, QStringLiteral("target.txt.corvanetmp"), "new");
    fs.replaceFileIn(*folder, QStringLiteral("target.txt.corvanetmp"), QStringLiteral("target.txt"));
    writeThrough(fs, *folder, QStringLiteral("left.corvanetmp"), "x");
    fs.removeFileIn(*folder, QStringLiteral("left.corvanetmp"));

    // The whole tree is compared, so a temporary file left behind by either step fails the test
    // just as stale content would.
    const QMap<QString, QByteArray> expected{{prefix + QStringLiteral("target.txt"), "new"}};
    QCOMPARE(readTree(tree.root()), expected);
}

void TargetFolderTest::refusesLinksOnTheWay_data()
{
    QTest::addColumn<QString>("linkAt");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("throughHeldRoot");
    // The link stands as the last step of the walk, as the first step with a folder below it, and
    // as the third step. Checking only the final folder would miss the last two.
    for (const bool held : {false, true}) {
        const char* how = held ? ", through a held root" : "";
        QTest::addRow("the folder itself is a link%s", how) << QStringLiteral("a") << QStringLiteral("a") << held;
        QTest::addRow("a link above the folder%s", how) << QStringLiteral("a") << QStringLiteral("a/inner") << held;
        QTest::addRow("a link two levels down%s", how)
            << QStringLiteral("x/y/a") << QStringLiteral("x/y/a/inner") << held;
    }
}

void TargetFolderTest::refusesLinksOnTheWay()
{
    QFETCH(QString, linkAt);
    QFETCH(QString, folder);
    QFETCH(bool, throughHeldRoot);
    TreeFixture tree;
    TreeFixture outside;
    outside.makeDir(QStringLiteral("inner"));
    outside.writeFile(QStringLiteral("inner/keep.txt"), "outside");
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    // section with 0 and -2 drops the last piece: "x/y/a" gives "x/y", which must exist before the
    // link can be made, and "a" gives an empty string, which needs no folder.
    if (const QString above = linkAt.section(QLatin1Char('/'), 0, -2); !above.isEmpty())
        tree.makeDir(above);
    // The link leads to a real tree that contains "inner", so a walk that followed it would
    // succeed. The refusal therefore cannot come from a folder that is merely missing.
    QVERIFY(QFile::link(outside.root(), tree.path(linkAt)));

    std::unique_ptr<TargetFolder> heldRoot;
    try {
        std::unique_ptr<TargetFolder> opened = openFolder(tree.root(), folder, throughHeldRoot, heldRoot);
        writeThrough(systemFileSystem(), *opened, QStringLiteral("keep.txt"), "through the link");
        QFAIL("a folder reached through a link was opened");
    } catch (const FileSystemError& error) {
        // The message must name the link ("enlace"), so that an unrelated file system error does
        // not pass for the refusal.
        QVERIFY2(error.message().contains(QStringLiteral("enlace")), qPrintable(error.toString()));
    }
    QCOMPARE(readTree(outside.root()), outsideBefore);
    // A refused walk leaves a held root open and usable.
    tree.makeDir(QStringLiteral("fine"));
    // With a held root, heldRoot was filled before the walk threw, so this call goes through the
    // same handle. Without one, the walk starts again from the root path.
    std::unique_ptr<TargetFolder> fine = openFolder(tree.root(), QStringLiteral("fine"), throughHeldRoot, heldRoot);
    writeThrough(systemFileSystem(), *fine, QStringLiteral("new.txt"), "here");
    QCOMPARE(readTree(tree.root()).value(QStringLiteral("fine/new.txt")), QByteArray("here"));
}

void TargetFolderTest::aHeldRootKeepsTheCopiesInTheFolderOpened()
{
    // The root is moved away and a link to another folder put in its place
    // while a worker holds it: the copies go on into the folder that was
    // opened, never through the link.
    TreeFixture parent;
    TreeFixture outside;
    parent.makeDir(QStringLiteral("target/a"));
    const QString root = parent.path(QStringLiteral("target"));
    FileSystem& fs = systemFileSystem();
    // The root has to be opened before the rename. From here on the handle must stand for the
    // folder itself and not for its path, which soon leads elsewhere.
    std::unique_ptr<TargetFolder> heldRoot = fs.openTargetRoot(root);
    QVERIFY(QFile::rename(root, parent.path(QStringLiteral("moved"))));
    // The other folder gets an "a" as well. If the walk went by path, it would find outside/a and
    // the copy would land there without any error.
    outside.makeDir(QStringLiteral("a"));
    QVERIFY(QFile::link(outside.root(), root));

    std::unique_ptr<TargetFolder> folder = fs.openTargetFolderIn(*heldRoot, QStringLiteral("a"));
    writeThrough(fs, *folder, QStringLiteral("file.txt"), "copy");
    // readTree lists files and not bare folders, so the map is empty even though outside contains
    // "a". The extra parentheses keep the commas of the template arguments from splitting the
    // macro's arguments.
    QCOMPARE(readTree(outside.root()), (QMap<QString, QByteArray>{}));
    QCOMPARE(readTree(parent.path(QStringLiteral("moved"))),
             (QMap<QString, QByteArray>{{QStringLiteral("a/file.txt"), "copy"}}));
}

void TargetFolderTest::refusesNamesThatLeaveTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("itself") << QStringLiteral(".");
    // Resolved from folder "a", this name would land in escape.txt directly below the tree's root,
    // where the final comparison would see it.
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
    // The bad name is the temporary file's; the target name "b" is a plain one, so the exception
    // can only be due to the first name.
    QVERIFY_THROWS_EXCEPTION(FileSystemError, fs.replaceFileIn(*folder, name, QStringLiteral("b")));
    QVERIFY_THROWS_EXCEPTION(FileSystemError, fs.removeFileIn(*folder, name));
    QCOMPARE(readTree(tree.root()), (QMap<QString, QByteArray>{}));
}

void TargetFolderTest::missingFolderIsAnError()
{
    TreeFixture tree;
    tree.makeDir(QStringLiteral("a"));
    // Opening a folder does not create it. A missing last step is an error, and so is a file
    // standing where the folder should be.
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             systemFileSystem().openTargetFolder(TargetPath{tree.root(), QStringLiteral("a/missing")}));
    tree.writeFile(QStringLiteral("a/file"), "not a folder");
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             systemFileSystem().openTargetFolder(TargetPath{tree.root(), QStringLiteral("a/file")}));
}

// The slots defined below this line still run, since the class above declares them and that is
// what moc reads.
QTEST_GUILESS_MAIN(TargetFolderTest)
#include "tst_target_folder.moc"

void TargetFolderTest::createsFoldersButNeverThroughALink_data()
{
    QTest::addColumn<QString>("existing");  // a folder there before
    QTest::addColumn<QString>("linkAt");    // a link to a folder outside
    QTest::addColumn<QString>("fileAt");    // a file in the way
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");     // part of the message; empty: made

    // A null string marks a column that does not apply to the row. The literals in the rows are
    // stored as QString by QTestData, which matches the column type.
    const QString none;
    QTest::newRow("below one that is there") << "a/b" << none << none << "a/b/c" << none;
    QTest::newRow("first level") << none << none << none << "a" << none;
    QTest::newRow("missing folders above") << none << none << none << "x/y/z" << none;
    QTest::newRow("already there") << "a/b" << none << none << "a/b" << none;
    QTest::newRow("link above") << none << "a" << none << "a/b" << "enlace";
    // Neither "b" nor "c" exists behind the link, so creating missing folders step by step without
    // checking for links would make them in the outside tree.
    QTest::newRow("link above, missing below it") << none << "a" << none << "a/b/c" << "enlace";
    QTest::newRow("link as the folder") << "a" << "a/b" << none << "a/b" << "enlace";
    QTest::newRow("file as the folder") << "a" << none << "a/b" << "a/b" << "Not a directory";
    QTest::newRow("file above") << none << none << "a" << "a/b" << "Not a directory";
}

void TargetFolderTest::createsFoldersButNeverThroughALink()
{
    QFETCH(QString, existing);
    QFETCH(QString, linkAt);
    QFETCH(QString, fileAt);
    QFETCH(QString, folder);
    QFETCH(QString, error);
    TreeFixture tree;
    TreeFixture outside;
    outside.writeFile(QStringLiteral("keep.txt"), "outside");
    // Existing folders come first, because the link or the file may have to be placed inside one,
    // as with "a/b" below "a".
    if (!existing.isEmpty())
        tree.makeDir(existing);
    if (!linkAt.isEmpty())
        QVERIFY(QFile::link(outside.root(), tree.path(linkAt)));
    if (!fileAt.isEmpty())
        tree.writeFile(fileAt, "a file");
    const QMap<QString, QByteArray> before = readTree(tree.root());

    try {
        systemFileSystem().createFolders(TargetPath{tree.root(), folder});
        // Reaching this line means nothing was thrown, which is right only for rows with an empty
        // error. The catch below makes the opposite check.
        QVERIFY2(error.isEmpty(), "no error where one was due");
        QVERIFY(QFileInfo(tree.path(folder)).isDir());
        // isDir follows links, so a link to a folder would pass the line above. This check rules
        // that out.
        QVERIFY(!QFileInfo(tree.path(folder)).isSymLink());
    } catch (const FileSystemError& failure) {
        QVERIFY2(!error.isEmpty() && failure.toString().contains(error), qPrintable(failure.toString()));
    }
    // The outside folder is listed with its subfolders, because readTree would not show an empty
    // folder created there through the link.
    QCOMPARE(QDir(outside.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
    // This holds for the successful rows too: createFolders adds only folders, and readTree
    // reports files.
    QCOMPARE(readTree(tree.root()), before);
}
