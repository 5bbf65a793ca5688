/*
 * Checks the folder scan on real temporary trees: which files it reports, in what order, and what
 * it records apart, such as links, unreadable entries and leftover temporary files. Where the
 * order, a failure or the number of queries matters, the scanner runs on SortedListingFileSystem,
 * which passes reads on to the real file system and ends the process on any attempt to open, write
 * or remove. Results are mostly compared as plain lists, made by drained, pathsOf and
 * everythingOf, which empty the ScannedFiles value they are given. The last test adds a second
 * thread that shares the walk and must not change the result.
 */
#include "engine/FolderScanner.h"
#include "platform/SystemPaths.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::TreeFixture;

namespace {

// The real file system, with a listing order that tests can predict (by name)
// and chosen folders and files made unreadable. Counts the status queries.
class SortedListingFileSystem final : public FileSystem {
public:
    // Matched as exact strings against the joined root and relative path, so tests insert what
    // tree.path() or tree.root() returns.
    QSet<QString> unlistableFolders;  // full paths
    QSet<QString> unreadableFiles;    // full paths
    // Atomic because a scan with a helper uses this file system from two threads.
    std::atomic<int> statusQueries = 0;
    // Called at the start of every listing, on the listing thread.
    std::function<void(const QString& folder)> onListing;

    // Collects the real listing completely, sorts it, and only then visits the entries. They are
    // handed on as this class's own Entry, so that their status queries pass through the counter
    // and the unreadable set.
    Listing forEachEntry(const QString& root, const QString& relativeFolder,
                         const std::function<void(const DirectoryEntry&)>& visit) override
    {
        // The root itself is asked for with an empty relative folder.
        const QString directory = relativeFolder.isEmpty() ? root : platform::joinPath(root, relativeFolder);
        if (onListing)
            onListing(relativeFolder);
        // The failure is reported before the real folder is touched. The reason text is what the
        // scan is expected to carry into its record.
        if (unlistableFolders.contains(directory))
            return Listing{Listing::Outcome::unreadable, 13, QStringLiteral("Permission denied")};
        QList<std::pair<QString, EntryKind>> entries;
        // Name and kind are copied out, because the visits happen after the real listing has
        // ended.
        const Listing listing = real().forEachEntry(root, relativeFolder, [&](const DirectoryEntry& entry) {
            entries.append({entry.name(), entry.kind()});
        });
        // A listing that fails or stops early is passed on with its outcome, and the entries
        // gathered until then are not visited.
        if (listing.outcome != Listing::Outcome::complete)
            return listing;
        // Pairs compare by name first, and names are unique within a folder, so the name alone
        // decides.
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, kind] : entries)
            visit(Entry(*this, platform::joinPath(directory, name), name, kind));
        return listing;
    }
    // These two go straight to the real file system and leave the counter alone; statusQueries
    // covers queries made through an Entry.
    EntryKind kindOf(const QString& path, bool followLinks) override { return real().kindOf(path, followLinks); }
    StatusQuery fileStatus(const QString& path) override { return real().fileStatus(path); }
    // From here on the calls are ones a scan has no use for. forbidden() does not return, so the
    // values after it merely satisfy the signatures.
    std::unique_ptr<FileHandle> openForRead(const QString&) override { return forbidden(); }
    FileAttributes attributesOf(FileHandle&) override { forbidden(); return {}; }
    std::unique_ptr<FileHandle> openForWrite(const TargetPath&) override { return forbidden(); }
    void applyAttributes(FileHandle&, const FileAttributes&, std::optional<qint64>) override { forbidden(); }
    qint64 transferChunk(FileHandle&, FileHandle&, QByteArray&, qint64) override { forbidden(); return 0; }
    void replaceFile(const TargetPath&, const TargetPath&) override { forbidden(); }
    void removeFile(const TargetPath&) override { forbidden(); }
    void removeTree(const TargetPath&) override { forbidden(); }
    bool removeEmptyFolder(const TargetPath&) override { forbidden(); return false; }
    void createFolders(const TargetPath&) override { forbidden(); }
    void createDirectories(const QString&) override { forbidden(); }

private:
    // Built as a temporary for a single visit, so a visitor must copy what it wants to keep. It
    // refers back to the file system for the counter and the unreadable set.
    class Entry final : public DirectoryEntry {
    public:
        Entry(SortedListingFileSystem& fs, QString path, QString name, EntryKind kind)
            : m_fs(fs), m_path(std::move(path)), m_name(std::move(name)), m_kind(kind) {}
        const QString& name() const override { return m_name; }
        EntryKind kind() const override { return m_kind; }
        StatusQuery status() const override
        {
            // Counted before the unreadable check, so a query that fails counts too.
            ++m_fs.statusQueries;
            if (m_fs.unreadableFiles.contains(m_path))
                return StatusQuery{std::nullopt, 13, QStringLiteral("Permission denied")};
            return m_fs.real().fileStatus(m_path);
        }

    private:
        SortedListingFileSystem& m_fs;
        QString m_path;
        QString m_name;
        EntryKind m_kind;
    };

    static FileSystem& real() { return systemFileSystem(); }
    // A scan only reads.
    static std::unique_ptr<FileHandle> forbidden()
    {
        qFatal("the scan must not open, write or remove anything");
        return nullptr;
    }
};

QString native(QString relative)
{
    // Works on its own copy of the argument. Where the separator is already '/', the text stays as
    // it is.
    return relative.replace(QLatin1Char('/'), platform::separator());
}

// Drains the scan result into (path, metadata) pairs in discovery order.
QList<std::pair<QString, FileMetadata>> drained(ScannedFiles files)
{
    // takeNext removes what it returns, so the loop empties the parameter. It is passed by value:
    // a caller that still needs its result passes a copy, and one that is done with it moves it
    // in.
    QList<std::pair<QString, FileMetadata>> out;
    while (auto entry = files.takeNext())
        out.append({entry->relativePath, entry->metadata});
    return out;
}

QStringList pathsOf(ScannedFiles files)
{
    QStringList paths;
    for (const auto& [path, metadata] : drained(std::move(files)))
        paths.append(path);
    return paths;
}

}  // namespace

class FolderScanTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void skipRules_data();
    void skipRules();
    void symbolicLinksAreNotFollowed();
    void discoveryOrderIsDepthFirst();
    void recordsSizeAndTimeOfEachFile();
    void unreadableFoldersAndFilesAreRecorded();
    void folderSwappedForALinkIsNotListed();
    void listedNamesDecodeAsTheSystemDoes_data();
    void listedNamesDecodeAsTheSystemDoes();
    void leftoverTemporaryFilesAreRecordedApart();
    void statusIsQueriedOncePerKeptFileOnly();
    void progressLineEvery500Folders();
    void scannedFilesTakeAndDrain();
    void aHelpedScanFindsWhatAScanAloneFinds();
};

void FolderScanTest::skipRules_data()
{
    QTest::addColumn<QString>("file");  // relative, '/'-separated
    QTest::addColumn<bool>("scanned");

    QTest::newRow("ordinary file") << "plain.txt" << true;
    QTest::newRow("file in subfolders") << "sub/deeper/file.txt" << true;
    QTest::newRow("dot file") << ".hidden" << false;
    QTest::newRow("dot-dot file") << "..weird" << false;
    QTest::newRow("desktop.ini") << "desktop.ini" << false;
    QTest::newRow("thumbs.db in a subfolder") << "sub/thumbs.db" << false;
    // The fixed names are compared with their case, so a file that differs in one letter's case is
    // scanned like any other.
    QTest::newRow("Desktop.ini (other case)") << "Desktop.ini" << true;
    QTest::newRow("Thumbs.db (other case)") << "Thumbs.db" << true;
    QTest::newRow("THUMBS.DB") << "THUMBS.DB" << true;
    // The file is written here with ordinary permissions, and the suffix alone is enough to keep
    // it out of the scanned files. Which of these files count as leftovers is checked in
    // leftoverTemporaryFilesAreRecordedApart.
    QTest::newRow("unfinished copy") << "sub/report.docx.corvanetmp" << false;
    QTest::newRow("bare temporary suffix") << ".corvanetmp" << false;
    QTest::newRow("temporary suffix in other case") << "x.CORVANETMP" << true;
    QTest::newRow("temporary suffix not at the end") << "a.corvanetmp.bak" << true;
    // A skipped folder takes everything below it along, however ordinary the names inside are.
    QTest::newRow("inside a dot folder") << ".git/config" << false;
    QTest::newRow("deep inside a nested dot folder") << "sub/.cache/a/b.txt" << false;
    QTest::newRow("inside $RECYCLE.BIN") << "$RECYCLE.BIN/S-1-5/x.txt" << false;
    QTest::newRow("inside $recycle.bin (other case)") << "$recycle.bin/x.txt" << true;
    QTest::newRow("inside System Volume Information") << "System Volume Information/x" << false;
    QTest::newRow("inside system volume information (other case)") << "system volume information/x" << true;
    QTest::newRow("folder merely containing a dot") << "v1.2/notes.txt" << true;
}

void FolderScanTest::skipRules()
{
    QFETCH(QString, file);
    QFETCH(bool, scanned);

    TreeFixture tree;
    tree.writeFile(file, "x");
    tree.writeFile(QStringLiteral("anchor.txt"), "a");  // proves the scan ran

    const QStringList paths = pathsOf(FolderScanner(systemFileSystem()).scan(tree.root()));
    QVERIFY(paths.contains(QStringLiteral("anchor.txt")));
    QCOMPARE(paths.contains(native(file)), scanned);
    // The anchor plus the file, or the anchor alone. The count also catches the file turning up
    // under a different path.
    QCOMPARE(paths.size(), scanned ? 2 : 1);
}

void FolderScanTest::symbolicLinksAreNotFollowed()
{
    TreeFixture outside;
    outside.writeFile(QStringLiteral("secret.txt"), "s");
    TreeFixture tree;
    tree.writeFile(QStringLiteral("a.txt"), "a");
    tree.writeFile(QStringLiteral("d/b.txt"), "b");
    // Four cases: a link to a file, a link to a folder inside the tree, a link in a subfolder that
    // leads out of the tree, and one whose target does not exist. None may be followed, and each
    // must be recorded.
    QVERIFY(QFile::link(tree.path(QStringLiteral("a.txt")), tree.path(QStringLiteral("link-to-file"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("d")), tree.path(QStringLiteral("link-to-dir"))));
    QVERIFY(QFile::link(outside.root(), tree.path(QStringLiteral("d/link-outside"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("nowhere")), tree.path(QStringLiteral("dangling"))));

    ScannedFiles scanned = FolderScanner(systemFileSystem()).scan(tree.root());
    // The links are remembered apart, so that nothing is written over them.
    QStringList links(scanned.specialEntries().cbegin(), scanned.specialEntries().cend());
    links.sort();
    // "d/link-outside" sorts ahead of "dangling" because the separator, '/' or '\\', comes before
    // the letter 'a'.
    QCOMPARE(links, QStringList({native(QStringLiteral("d/link-outside")), QStringLiteral("dangling"),
                                 QStringLiteral("link-to-dir"), QStringLiteral("link-to-file")}));
    // A path below a link is answered with the link it would pass through, even though the scan
    // never looked behind that link.
    QCOMPARE(scanned.specialEntryOn(native(QStringLiteral("d/link-outside/secret.txt"))),
             std::optional(native(QStringLiteral("d/link-outside"))));
    // An ordinary folder on the way is not a special entry, so there is nothing to report.
    QCOMPARE(scanned.specialEntryOn(native(QStringLiteral("d/b.txt"))), std::nullopt);
    QStringList paths = pathsOf(std::move(scanned));
    paths.sort();
    QCOMPARE(paths, QStringList({QStringLiteral("a.txt"), native(QStringLiteral("d/b.txt"))}));
}

void FolderScanTest::discoveryOrderIsDepthFirst()
{
    TreeFixture tree;
    for (const char* file : {"a.txt", "e.txt", "b/x.txt", "b/c/y.txt", "b/w.txt", "d/z.txt", "d/f/g/h.txt"})
        tree.writeFile(QString::fromLatin1(file), "x");

    // Listed by name: a folder's files first in listing order, then its last
    // listed subfolder is scanned before the earlier ones, all the way down.
    SortedListingFileSystem fs;
    // The root lists a.txt, b, d, e.txt: both files are recorded, while b and d wait. d is taken
    // first as the last one listed, and its whole branch, down to d/f/g/h.txt, is finished before
    // b. In b the files w and x again come before the subfolder c.
    const QStringList expected = {
        "a.txt", "e.txt", "d/z.txt", "d/f/g/h.txt", "b/w.txt", "b/x.txt", "b/c/y.txt",
    };
    QStringList nativeExpected;
    for (const QString& path : expected)
        nativeExpected.append(native(path));
    QCOMPARE(pathsOf(FolderScanner(fs).scan(tree.root())), nativeExpected);
}

void FolderScanTest::recordsSizeAndTimeOfEachFile()
{
    TreeFixture tree;
    // In much of Europe this local time occurs twice, as summer time ended that night. The checks
    // compare counts since the epoch, so the clock text plays no part.
    const QDateTime when(QDate(2023, 10, 29), QTime(2, 30, 15, 250));
    tree.writeSizedFile(QStringLiteral("sub/data.bin"), 12345, 1, when);
    tree.writeFile(QStringLiteral("empty"), QByteArray());

    // A root given with a trailing separator yields the same relative paths.
    const QList<std::pair<QString, FileMetadata>> files =
        drained(FolderScanner(systemFileSystem()).scan(tree.root() + QLatin1Char('/')));
    // The empty file counts as well: a size of zero is no reason to leave a file out.
    QCOMPARE(files.size(), 2);
    for (const auto& [path, metadata] : files) {
        // A leading separator would mean that the trailing one of the root had not been allowed
        // for when the root was cut off.
        QVERIFY2(!path.startsWith(platform::separator()), qPrintable(path));
        const QString full = tree.root() + QLatin1Char('/') + path;
        QCOMPARE(metadata.size, QFileInfo(full).size());
        QCOMPARE(metadata.modifiedUs, corvane::test::modifiedUs(full));
    }
    // The size tells the two files apart without relying on the system's listing order.
    const auto data = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.second.size > 0; });
    QCOMPARE(data->first, native(QStringLiteral("sub/data.bin")));
    // Milliseconds times 1000 gives microseconds, so the fraction of .250 s must survive the scan.
    QCOMPARE(data->second.modifiedUs, when.toMSecsSinceEpoch() * 1000);
}

void FolderScanTest::unreadableFoldersAndFilesAreRecorded()
{
    TreeFixture tree;
    for (const char* file : {"keep.txt", "locked.txt", "b/gone.txt", "b/inner/gone2.txt", "c/kept.txt"})
        tree.writeFile(QString::fromLatin1(file), "x");

    SortedListingFileSystem fs;
    // Hides both files below b, including the one in b/inner, a folder the scan never gets to see.
    fs.unlistableFolders.insert(tree.path(QStringLiteral("b")));
    fs.unreadableFiles.insert(tree.path(QStringLiteral("locked.txt")));
    const ScannedFiles scanned = FolderScanner(fs).scan(tree.root());
    // Left out of the tree, but recorded with the system's reason: nobody may
    // read them as gone.
    QStringList unreadable;
    for (const ScannedFiles::Unreadable& entry : scanned.unreadable())
        unreadable.append(QStringLiteral("%1 %2 %3").arg(entry.relativePath, entry.isFolder ? "folder" : "file",
                                                         entry.reason));
    unreadable.sort();
    // There is one record for b and none for its contents, because nothing below it could be
    // listed.
    QCOMPARE(unreadable, QStringList({QStringLiteral("b folder Permission denied"),
                                      QStringLiteral("locked.txt file Permission denied")}));
    // The answer for b covers all paths beneath it, including the ones the scan could not know
    // about.
    QVERIFY(scanned.isUnreadable(native(QStringLiteral("b/inner/gone2.txt"))));
    QVERIFY(scanned.isUnreadable(QStringLiteral("locked.txt")));
    QVERIFY(!scanned.isUnreadable(QStringLiteral("keep.txt")));
    // "bb/x.txt" starts with the letter b but does not lie in folder b, so a plain prefix
    // comparison would be wrong here.
    QVERIFY(!scanned.isUnreadable(QStringLiteral("bb/x.txt")));
    QStringList paths = pathsOf(scanned);
    paths.sort();
    QCOMPARE(paths, QStringList({native(QStringLiteral("c/kept.txt")), QStringLiteral("keep.txt")}));

    // A root that does not exist scans as empty; one that cannot be listed
    // is recorded as unreadable.
    const ScannedFiles missing = FolderScanner(systemFileSystem()).scan(tree.path(QStringLiteral("missing")));
    QVERIFY(missing.isEmpty() && missing.unreadable().isEmpty());
    fs.unlistableFolders.insert(tree.root());
    const ScannedFiles unlistable = FolderScanner(fs).scan(tree.root());
    QVERIFY(unlistable.isEmpty());
    QCOMPARE(unlistable.unreadable().size(), 1);
    // An empty relative path stands for the root itself.
    QVERIFY(unlistable.unreadable().first().relativePath.isEmpty());
}

void FolderScanTest::folderSwappedForALinkIsNotListed()
{
    TreeFixture tree, elsewhere;
    elsewhere.writeFile(QStringLiteral("secret.txt"), "x");
    tree.makeDir(QStringLiteral("sub"));
    QVERIFY(QFile::link(elsewhere.root(), tree.path(QStringLiteral("sub/swapped"))));

    // A folder seen in its parent's listing and replaced by a link before it
    // is opened: opened relative to its parent without following links.
    int visited = 0;
    // The link is in place before the call, which is the state a scan would meet if the swap came
    // between listing the parent and opening the folder.
    const Listing listing = systemFileSystem().forEachEntry(tree.root(), native(QStringLiteral("sub/swapped")),
                                                             [&visited](const DirectoryEntry&) { ++visited; });
    // The outcome is unreadable and not missing, so that the contents are not taken for deleted.
    QCOMPARE(int(listing.outcome), int(Listing::Outcome::unreadable));
    QCOMPARE(visited, 0);
    // A folder that is simply not there is missing, not unreadable.
    QCOMPARE(int(systemFileSystem().forEachEntry(tree.root(), QStringLiteral("none"), [](const DirectoryEntry&) {}).outcome),
             int(Listing::Outcome::missing));
}

void FolderScanTest::listedNamesDecodeAsTheSystemDoes_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("exact");

    QTest::newRow("ascii, longer than a word") << QByteArray("a plain ascii name.txt") << true;
    QTest::newRow("two-byte utf-8 after ascii") << QByteArray("informe a\xc3\xb1o.txt") << true;
    QTest::newRow("four-byte utf-8") << QByteArray("\xf0\x9f\x93\x81.txt") << true;
    // This name holds the replacement character itself and is still exact. Looking for that
    // character in the decoded text is therefore not enough to recognise a damaged name.
    QTest::newRow("a real replacement character") << QByteArray("x\xef\xbf\xbdy") << true;
    // From here on the bytes are not valid UTF-8, so the decoded text cannot be turned back into
    // the same file name.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9.txt") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("abcdefgh\xc3") << false;
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // split, the 'b' would become part of the escape.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80z") << false;
}

void FolderScanTest::listedNamesDecodeAsTheSystemDoes()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, exact);
    TreeFixture tree;
    const QByteArray full = QFile::encodeName(tree.root()) + '/' + raw;
    // Created through the system call with raw bytes, since a QString cannot carry the invalid
    // sequences to QFile unchanged.
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT, 0644);
    // Some file systems accept valid UTF-8 names alone, and there the row is skipped, not failed.
    if (fd < 0)
        QSKIP("this file system does not take the name");
    ::close(fd);

    QStringList names;
    QList<bool> exactness;
    const Listing listing = systemFileSystem().forEachEntry(tree.root(), QString(), [&](const DirectoryEntry& entry) {
        names.append(entry.name());
        exactness.append(entry.nameIsExact());
    });
    ::unlink(full.constData());
    QCOMPARE(int(listing.outcome), int(Listing::Outcome::complete));
    // The expected text comes from QFile::decodeName, so the listing must agree with Qt also for
    // names that lose information.
    QCOMPARE(names, QStringList{QFile::decodeName(raw)});
    QCOMPARE(exactness, QList<bool>{exact});
}

void FolderScanTest::leftoverTemporaryFilesAreRecordedApart()
{
    TreeFixture tree, elsewhere;
    tree.writeFile(QStringLiteral("a.txt"), "a");
    tree.writeFile(QStringLiteral("a.txt.corvanetmp"), "half");
    tree.writeFile(QStringLiteral("s/.hidden.corvanetmp"), "half");
    // The program's own bear no permission bits; a person's file of such a
    // name is neither a leftover nor a file to copy.
    for (const char* own : {"a.txt.corvanetmp", "s/.hidden.corvanetmp"})
        QCOMPARE(::chmod(QFile::encodeName(tree.path(QString::fromLatin1(own))).constData(), 0), 0);
    tree.writeFile(QStringLiteral("notes.corvanetmp"), "a person's");
    // A link to a file that has the suffix and no permission bits. Anything that looked through
    // the link would take it for a leftover, but it must not appear in that list.
    elsewhere.writeFile(QStringLiteral("target.corvanetmp"), "not ours");
    QCOMPARE(::chmod(QFile::encodeName(elsewhere.path(QStringLiteral("target.corvanetmp"))).constData(), 0), 0);
    QVERIFY(QFile::link(elsewhere.path(QStringLiteral("target.corvanetmp")), tree.path(QStringLiteral("l.corvanetmp"))));

    const ScannedFiles scanned = FolderScanner(systemFileSystem()).scan(tree.root());
    QStringList temporaries = scanned.leftoverTemporaries();
    temporaries.sort();
    QCOMPARE(temporaries, QStringList({QStringLiteral("a.txt.corvanetmp"), native(QStringLiteral("s/.hidden.corvanetmp"))}));
    // notes.corvanetmp appears in neither list: its suffix keeps it from being copied, and its
    // permission bits keep it from counting as a leftover.
    QCOMPARE(pathsOf(scanned), QStringList{QStringLiteral("a.txt")});
}

void FolderScanTest::statusIsQueriedOncePerKeptFileOnly()
{
    TreeFixture tree;
    for (const char* file : {"a.txt", "s/b.txt", "s/t/c.txt", ".hidden", "thumbs.db", "x.corvanetmp",
                             ".git/objects/o1", "$RECYCLE.BIN/r"})
        tree.writeFile(QString::fromLatin1(file), "x");
    // Folders without files add nothing to either count.
    tree.makeDir(QStringLiteral("empty/nested"));

    SortedListingFileSystem fs;
    // The three kept files are a.txt, s/b.txt and s/t/c.txt. The dot file and thumbs.db are ruled
    // out by name, and the files in .git and $RECYCLE.BIN by their folder, so none of them costs a
    // query.
    QCOMPARE(FolderScanner(fs).scan(tree.root()).size(), 3);
    // The temporary file is looked at once too, to tell the program's own
    // leftover from a person's file of that name.
    QCOMPARE(fs.statusQueries.load(), 4);
}

void FolderScanTest::progressLineEvery500Folders()
{
    // The root plus 1,199 subfolders: 1,200 folders.
    TreeFixture tree;
    // Four digits with leading zeros make the order by name equal to the order by number; without
    // them "d10" would come before "d2". The names run from d0000 to d1198.
    for (int i = 0; i < 1199; ++i)
        tree.makeDir(QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0')));
    tree.writeFile(QStringLiteral("d0000/only.txt"), "x");

    SortedListingFileSystem fs;
    const FolderScanner scanner(fs);
    // Listed by name, the subfolders are popped from the last: folder #k (k >= 2)
    // is d(1200 - k).
    const QStringList expected = {
        QStringLiteral("Explorando carpeta #500: ") + platform::joinPath(tree.root(), QStringLiteral("d0700")),
        QStringLiteral("Explorando carpeta #1000: ") + platform::joinPath(tree.root(), QStringLiteral("d0200")),
    };
    for (int run = 0; run < 2; ++run) {  // the counter restarts with every scan
        QStringList lines;
        const ScannedFiles files = scanner.scan(tree.root(), [&lines](const QString& line) { lines.append(line); });
        QCOMPARE(lines, expected);
        // only.txt lies in d0000, the last folder taken, so finding it shows that the walk went on
        // to the end after the last line.
        QCOMPARE(files.size(), 1);
    }

    // 499 folders: no line at all.
    TreeFixture small;
    // 498 subfolders and the root make 499, one short of the first line.
    for (int i = 0; i < 498; ++i)
        small.makeDir(QStringLiteral("d%1").arg(i));
    QStringList lines;
    scanner.scan(small.root(), [&lines](const QString& line) { lines.append(line); });
    QVERIFY(lines.isEmpty());
}

void FolderScanTest::scannedFilesTakeAndDrain()
{
    ScannedFiles files;
    // Size i and time 1000 + i let each check below tell which entry it was given.
    for (int i = 0; i < 5; ++i)
        files.append(QStringLiteral("f%1").arg(i), FileMetadata{i, 1000 + i});
    QCOMPARE(files.size(), 5);

    // Lookups take entries out; walking in order then skips them.
    const std::optional<FileMetadata> taken = files.take(u"f3");
    QVERIFY(taken);
    QCOMPARE(taken->size, 3);
    QCOMPARE(taken->modifiedUs, 1003);
    QVERIFY(!files.take(u"f3"));
    QVERIFY(!files.take(u"unknown"));
    QCOMPARE(files.size(), 4);

    std::optional<ScannedFiles::Entry> first = files.takeNext();
    QVERIFY(first);
    QCOMPARE(first->relativePath, QStringLiteral("f0"));
    QCOMPARE(first->metadata.modifiedUs, 1000);
    // An entry walked past cannot be looked up any more.
    QVERIFY(!files.take(u"f0"));

    // Taken by name ahead of the walk. Together with f3 it leaves f1 and f2 for the loop below.
    QVERIFY(files.take(u"f4"));
    QStringList rest;
    while (auto entry = files.takeNext())
        rest.append(entry->relativePath);
    QCOMPARE(rest, QStringList({QStringLiteral("f1"), QStringLiteral("f2")}));
    QVERIFY(files.isEmpty());
    QVERIFY(!files.takeNext());
    // f1 was handed out by the walk, so a lookup no longer finds it.
    QVERIFY(!files.take(u"f1"));

    // Lookups in listing order need no index; one out of order builds it from
    // the entries still held, and later lookups in order keep it consistent.
    ScannedFiles ordered;
    for (int i = 0; i < 5; ++i)
        ordered.append(QStringLiteral("g%1").arg(i), FileMetadata{i, 0});
    QCOMPARE(ordered.take(u"g0")->size, 0);
    // Skips over g1, which must stay available for a later lookup.
    QCOMPARE(ordered.take(u"g2")->size, 2);
    // g0 lies behind the current position, so this is the lookup out of order. It has already been
    // taken and must not come back.
    QVERIFY(!ordered.take(u"g0"));
    QCOMPARE(ordered.take(u"g3")->size, 3);
    // The entry just taken in order must be gone for the index as well, or it would be handed out
    // twice.
    QVERIFY(!ordered.take(u"g3"));
    // The entry passed over earlier is still found, now through the index.
    QCOMPARE(ordered.take(u"g1")->size, 1);
    QStringList left;
    while (auto entry = ordered.takeNext())
        left.append(entry->relativePath);
    QCOMPARE(left, QStringList{QStringLiteral("g4")});
}

// Everything a scan records, each kind in its order.
QStringList everythingOf(ScannedFiles files)
{
    QStringList out;
    // Folders, unreadable entries, temporaries and files are written in the order they were
    // recorded, so comparing two such lists compares the order too.
    for (const QString& folder : files.folders())
        out.append(QStringLiteral("folder ") + folder);
    for (const ScannedFiles::Unreadable& entry : files.unreadable())
        out.append(QStringLiteral("unreadable %1 %2 %3 %4")
                       .arg(entry.relativePath, entry.isFolder ? "folder" : "file", entry.reason)
                       .arg(entry.nameWithoutTextForm));
    for (const QString& temporary : files.leftoverTemporaries())
        out.append(QStringLiteral("temporary ") + temporary);
    // This group and the special entries are sorted first, so that their iteration order cannot
    // make two equal scans look different.
    QStringList aside(files.foldersKeepingSomethingAside().cbegin(), files.foldersKeepingSomethingAside().cend());
    aside.sort();
    for (const QString& folder : std::as_const(aside))
        out.append(QStringLiteral("aside ") + folder);
    QStringList special(files.specialEntries().cbegin(), files.specialEntries().cend());
    special.sort();
    for (const QString& entry : std::as_const(special))
        out.append(QStringLiteral("special ") + entry);
    // Comes last because it moves the files out, and the groups above are read from the same
    // object.
    for (const auto& [path, metadata] : drained(std::move(files)))
        out.append(QStringLiteral("file %1 %2 %3").arg(path).arg(metadata.size).arg(metadata.modifiedUs));
    return out;
}

// A second thread lists folders ahead of the scan; the scan's result is the
// same, entry for entry and in the same order, as when it is alone.
void FolderScanTest::aHelpedScanFindsWhatAScanAloneFinds()
{
    TreeFixture tree;
    for (int group = 0; group < 6; ++group) {
        for (int folder = 0; folder < 5; ++folder) {
            for (int file = 0; file < 3; ++file)
                tree.writeFile(QStringLiteral("g%1/f%2/file%3.txt").arg(group).arg(folder).arg(file),
                               QByteArray(group + folder + file, 'x'));
        }
    }
    // A skipped folder, a temporary name, an unreadable file, a deeper folder, a link and an
    // unlistable folder are added, so the comparison covers more than ordinary files.
    tree.writeFile(QStringLiteral("g1/.cache/x.txt"), "skipped");
    tree.writeFile(QStringLiteral("g2/f1/copy.txt.corvanetmp"), "left over");
    tree.writeFile(QStringLiteral("g3/locked.txt"), "x");
    tree.writeFile(QStringLiteral("g4/f2/inner/deep.txt"), "deep");
    QVERIFY(QFile::link(tree.path(QStringLiteral("g0")), tree.path(QStringLiteral("g5/link"))));
    SortedListingFileSystem fs;
    fs.unlistableFolders.insert(tree.path(QStringLiteral("g0/f3")));
    fs.unreadableFiles.insert(tree.path(QStringLiteral("g3/locked.txt")));
    const FolderScanner scanner(fs);
    // The reference result is taken before the listing hook is set and without a helper.
    const QStringList alone = everythingOf(scanner.scan(tree.root()));

    // The helper is let in once the scan lists its root; every listing then
    // takes a moment, so that both threads get folders to list.
    const std::thread::id scanThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable rootListed;
    bool scanning = false;
    std::atomic<int> listedByHelper = 0;
    // Runs on both threads, so the counter is atomic and the flag is changed under the mutex. The
    // folder is given relative to the root, so an empty one is the root.
    fs.onListing = [&](const QString& folder) {
        if (std::this_thread::get_id() != scanThread)
            ++listedByHelper;
        if (folder.isEmpty()) {
            const std::lock_guard lock(mutex);
            scanning = true;
            rootListed.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    FolderScanner::SharedWalk walk;
    std::thread helper([&] {
        std::unique_lock lock(mutex);
        // Waiting on the flag, not on the signal alone, also works if the root was listed before
        // the helper got here.
        rootListed.wait(lock, [&] { return scanning; });
        // Released before the helper starts listing, as the mutex protects the flag and the
        // listing hook itself locks it when it meets the root.
        lock.unlock();
        scanner.help(walk);
    });
    const QStringList helped = everythingOf(scanner.scan(tree.root(), {}, &walk));
    // Joined before the checks: a failed check returns from the slot, and destroying a thread that
    // is still joinable would end the process. The join also shows that help returns once the scan
    // is over.
    helper.join();

    // Without at least one folder listed by the helper, the equal results would say nothing about
    // sharing the work.
    QVERIFY(listedByHelper > 0);
    QCOMPARE(helped, alone);
    // A walk whose scan has ended sends its helper away at once, and so
    // does one finished before its scan began.
    scanner.help(walk);
    // Both calls run on the test's own thread, so a help that waited for work here would hang the
    // test.
    FolderScanner::SharedWalk neverBegun;
    neverBegun.finish();
    scanner.help(neverBegun);
}

QTEST_GUILESS_MAIN(FolderScanTest)
#include "tst_folder_scan.moc"
