// A run acts only on the files its analysis saw. Between the analysis and the
// moment a copy, a replace or a delete reaches a file, a person (or another
// program) may swap a source for a link, a pipe or a socket, edit, create or
// delete a target, or leave a file that merely has the temporary suffix.
// Each case here is made on real folders right after the analysis, then the
// plan is carried out by the engine: nothing is read through a link or from
// anything but a regular file, nothing a person wrote is lost, the run ends,
// and the path is reported and its snapshot row not advanced.

#include "engine/ChangeAnalyzer.h"
#include "engine/SafeFileCopy.h"
#include "engine/SyncEngine.h"
#include "engine/TargetOperations.h"
#include "support/EngineRuns.h"
#include "support/InterposedFileSystem.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The two times lie 6600 seconds apart, so which version is newer does not hang on how finely a
// file system stores times, and both lie in the past when the program starts.
const QDateTime older = QDateTime::currentDateTime().addSecs(-7200);
const QDateTime newer = QDateTime::currentDateTime().addSecs(-600);

// Runs one analysis of both whole trees through the real file system. Conflicts are settled by
// comparing timestamps, so the times a case gives its files decide the plan. `rows` is what the
// last run recorded; an empty list stands for a pair with no history.
ChangeAnalysis analyze(const QString& a, const QString& b, const QList<FileSnapshot>& rows,
                       SyncDirection direction = SyncDirection::oneWay)
{
    AnalysisOptions options;
    options.direction = direction;
    options.conflictRule = ConflictRule::compareTimestamp;
    return ChangeAnalyzer(systemFileSystem(), options).analyze(rows, AnalysisScope::wholeTrees(), a, b);
}

// Builds the row a finished run would have left for the file at `path`. The integer division drops
// the fraction of a second: 1700000000900000 microseconds become 1700000000 seconds. The file has
// to exist at the time of the call, but the row keeps only its size and time and does not need it
// later.
FileSnapshot rowOf(const QString& path, const QString& relative)
{
    FileSnapshot row;
    row.jobId = 1;
    row.relativePath = relative;
    row.fileSize = QFileInfo(path).size();
    row.lastModified = QDateTime::fromSecsSinceEpoch(modifiedUs(path) / 1000000);
    return row;
}

// Hands back the pointer the plan itself holds, not a copy, so a caller can keep it across
// executePlan and then read the status and error message the engine left there. The result is null
// when the plan has nothing for that path, which callers check before going on.
SyncTaskPtr taskFor(const ChangeAnalysis& analysis, const QString& taskId)
{
    for (const SyncTaskPtr& task : analysis.plan) {
        if (task->taskId == taskId)
            return task;
    }
    return nullptr;
}

// An absent row comes back as nullopt, so two lookups can be compared directly: a path with no row
// before the run and none after it counts as equal, just as two identical rows do.
std::optional<FileSnapshot> rowFor(const QList<FileSnapshot>& rows, const QString& relative)
{
    for (const FileSnapshot& row : rows) {
        if (row.relativePath == relative)
            return row;
    }
    return std::nullopt;
}

// The old entry has to go first, because QFile::link does not overwrite an existing name. The
// result of the removal is not checked, so this also works where no file stood yet, as when a link
// is created at the path of a planned copy. A failed QVERIFY marks the test as failed but returns
// only from this helper.
void replaceWithLink(const QString& path, const QString& linkTarget)
{
    QFile::remove(path);
    QVERIFY(QFile::link(linkTarget, path));
}

// A listening Unix socket bound at `path`; the descriptor stays open for the test.
int bindSocketAt(const QString& path)
{
    // bind() creates the socket's entry itself and fails with EADDRINUSE if the name is already
    // taken.
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // At most one byte less than sun_path is copied. The structure was zeroed by its initialiser,
    // so a terminating zero always follows the path.
    std::memcpy(address.sun_path, encoded.constData(), qMin<qsizetype>(encoded.size(), sizeof address.sun_path - 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

}  // namespace

// Qt Test finds the private slots by name. initTestCase runs once before everything else; a slot
// ending in _data fills the table for the test of the same name, which then runs once for each row
// with fresh fixtures.
class ChangedSinceAnalysisTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void swappedSourceIsNeverRead_data();
    void swappedSourceIsNeverRead();
    void changedTargetIsKept_data();
    void changedTargetIsKept();
    void temporarySuffixAloneIsNotOurs_data();
    void temporarySuffixAloneIsNotOurs();
    void writeInTheLastInstantIsKept_data();
    void writeInTheLastInstantIsKept();
};

void ChangedSinceAnalysisTest::initTestCase()
{
    // The engine is a single shared instance, so seams set here hold for every case in this
    // program. Only the spacing between worker starts is changed; the other seams keep their
    // defaults, including the file system.
    SyncEngine::Seams seams;
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    SyncEngine::instance().setSeams(seams);
}

// Each value breaks a different assumption about the source. A pipe without a writer blocks
// whoever opens it for reading, /dev/zero has no end, a socket cannot be opened as a file, and a
// link leads to bytes outside the tree. With `rewritten` the source is still a regular file and
// only its size and time tell.
enum class Swap { linkToPrivateFile, linkToZeroDevice, pipe, socket, linkInParentFolder, rewritten };

void ChangedSinceAnalysisTest::swappedSourceIsNeverRead_data()
{
    QTest::addColumn<Swap>("swap");
    QTest::addColumn<QString>("taskId");
    QTest::newRow("link to a private file") << Swap::linkToPrivateFile << "docs/f.txt";
    QTest::newRow("link to /dev/zero") << Swap::linkToZeroDevice << "docs/f.txt";
    QTest::newRow("pipe") << Swap::pipe << "docs/f.txt";
    QTest::newRow("socket") << Swap::socket << "docs/f.txt";
    QTest::newRow("link in a parent folder") << Swap::linkInParentFolder << "docs/f.txt";
    QTest::newRow("rewritten with another size") << Swap::rewritten << "docs/f.txt";
}

void ChangedSinceAnalysisTest::swappedSourceIsNeverRead()
{
    QFETCH(Swap, swap);
    QFETCH(QString, taskId);
    TreeFixture a;
    TreeFixture b;
    TreeFixture outside;
    a.writeFile(QStringLiteral("docs/f.txt"), "public text");
    // A second file that nobody touches. It must arrive in B, which shows that the run went on
    // past the refused path and did not simply stop.
    a.writeFile(QStringLiteral("other.txt"), "other");
    // The private file has the same relative path as the source, so it is reached both by a link
    // at the file itself and by a link that takes the place of the docs folder.
    outside.writeFile(QStringLiteral("docs/f.txt"), "SECRET");
    ::chmod(QFile::encodeName(outside.path(QStringLiteral("docs/f.txt"))).constData(), 0600);

    // B is empty and there are no rows, so both files of A are planned as copies.
    const ChangeAnalysis analysis = analyze(a.root(), b.root(), {});
    const SyncTaskPtr task = taskFor(analysis, taskId);
    QVERIFY(task);

    const QString source = a.path(taskId);
    // Stays -1 unless the socket case opens one. That descriptor is closed only after the run, so
    // the engine meets a socket that is still listening.
    int socketFd = -1;
    switch (swap) {
    case Swap::linkToPrivateFile: replaceWithLink(source, outside.path(QStringLiteral("docs/f.txt"))); break;
    case Swap::linkToZeroDevice: replaceWithLink(source, QStringLiteral("/dev/zero")); break;
    case Swap::pipe:
        QFile::remove(source);
        // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang
        // here.
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);
        break;
    case Swap::socket:
        socketFd = bindSocketAt(source);
        QVERIFY(socketFd >= 0);
        break;
    case Swap::linkInParentFolder:
        // The real folder moves away and a link takes its name. The last part of the path is then
        // still a regular file, holding "SECRET", so looking at the file alone would show nothing
        // odd; the folders on the way to it have to be checked too.
        QVERIFY(QDir().rename(a.path(QStringLiteral("docs")), a.path(QStringLiteral("docs-moved"))));
        QVERIFY(QFile::link(outside.path(QStringLiteral("docs")), a.path(QStringLiteral("docs"))));
        break;
    // The content grows from 11 to 38 bytes, so the change shows in the size even if the time were
    // to come out the same.
    case Swap::rewritten: a.writeFile(taskId, "public text, edited after the analysis"); break;
    }

    QElapsedTimer took;
    took.start();
    QStringList lines;
    QVERIFY(executePlan(analysis.plan, &lines));
    if (socketFd >= 0)
        ::close(socketFd);
    QVERIFY2(took.elapsed() < 10000, "a run must never wait on what stands at a source path");

    // Nothing of what stood there reached B, and the other file did.
    const QMap<QString, QByteArray> copied = readTree(b.root());
    // Comparing the whole tree covers two things at once: other.txt was copied, and no other file
    // exists in B under any name, with any content.
    QCOMPARE(copied, (QMap<QString, QByteArray>{{QStringLiteral("other.txt"), "other"}}));
    QCOMPARE(task->status, SyncStatus::skippedLocked);
    QVERIFY(task->errorMessage && !task->errorMessage->isEmpty());
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(taskId), qPrintable(lines.join(QLatin1Char('\n'))));
    // B's docs folder may or may not have been created; a missing folder lists as empty too.
    // Hidden and System bring in dot files as well as pipes, sockets and broken links, so a
    // leftover of an unusual kind would also show.
    QCOMPARE(QDir(b.path(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());
}

// What happens to the file on the written side between the analysis and the run.
enum class Meddle { edit, create, remove, link };

void ChangedSinceAnalysisTest::changedTargetIsKept_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("inA");      // "old", "new" or "" (no file)
    QTest::addColumn<QString>("inB");
    QTest::addColumn<bool>("withRow");     // the last run recorded the old file
    QTest::addColumn<QString>("writtenSide");  // "A" or "B": where the plan writes
    QTest::addColumn<SyncAction>("planned");
    QTest::addColumn<Meddle>("meddle");

    const auto oneWay = SyncDirection::oneWay;
    const auto twoWay = SyncDirection::biDirectional;
    // In the update rows the row matches the old version on the written side, so only the other
    // side has changed and the plan is a plain update there.
    QTest::newRow("update into B, B edited") << oneWay << "new" << "old" << true << "B" << SyncAction::updateInTarget
                                             << Meddle::edit;
    QTest::newRow("update into B, B deleted") << oneWay << "new" << "old" << true << "B"
                                              << SyncAction::updateInTarget << Meddle::remove;
    QTest::newRow("update into B, B now a link") << oneWay << "new" << "old" << true << "B"
                                                 << SyncAction::updateInTarget << Meddle::link;
    QTest::newRow("copy into B, B created") << oneWay << "new" << "" << false << "B" << SyncAction::copyToTarget
                                            << Meddle::create;
    QTest::newRow("copy into B, a link created") << oneWay << "new" << "" << false << "B"
                                                 << SyncAction::copyToTarget << Meddle::link;
    // The row is what makes this a deletion: the file was known to the last run and is gone from
    // A, so its copy in B is to go as well.
    QTest::newRow("delete in B, B edited") << oneWay << "" << "old" << true << "B" << SyncAction::deleteInTarget
                                           << Meddle::edit;
    QTest::newRow("delete in B, B now a link") << oneWay << "" << "old" << true << "B"
                                               << SyncAction::deleteInTarget << Meddle::link;
    QTest::newRow("two-way: update into A, A edited") << twoWay << "old" << "new" << true << "A"
                                                      << SyncAction::updateInTarget << Meddle::edit;
    QTest::newRow("two-way: update into B, B edited") << twoWay << "new" << "old" << true << "B"
                                                      << SyncAction::updateInTarget << Meddle::edit;
    // With no row, a file found only in B is new and not deleted in A, so the two-way job plans a
    // copy into A.
    QTest::newRow("two-way: copy into A, A created") << twoWay << "" << "new" << false << "A"
                                                     << SyncAction::copyToTarget << Meddle::create;
    QTest::newRow("two-way: delete in A, A edited") << twoWay << "old" << "" << true << "A"
                                                    << SyncAction::deleteInTarget << Meddle::edit;
}

void ChangedSinceAnalysisTest::changedTargetIsKept()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, inA);
    QFETCH(QString, inB);
    QFETCH(bool, withRow);
    QFETCH(QString, writtenSide);
    QFETCH(SyncAction, planned);
    QFETCH(Meddle, meddle);

    const QString name = QStringLiteral("notes/f.txt");
    TreeFixture a;
    TreeFixture b;
    TreeFixture outside;
    outside.writeFile(QStringLiteral("elsewhere.txt"), "not ours");
    // The folder has to exist on both sides beforehand: in the copy rows the written side holds no
    // file in it, and a link can only be created inside an existing folder.
    a.makeDir(QStringLiteral("notes"));
    b.makeDir(QStringLiteral("notes"));
    // The versions differ in size (11 and 19 bytes) as well as in time. An empty string matches
    // neither branch and leaves that side without the file.
    const auto place = [&](TreeFixture& side, const QString& version) {
        if (version == QLatin1String("old"))
            side.writeFile(name, "old version", older);
        else if (version == QLatin1String("new"))
            side.writeFile(name, "new version, longer", newer);
    };
    place(a, inA);
    place(b, inB);
    // Neither side empty: an emptied side with a snapshot stops a run.
    a.writeFile(QStringLiteral("keep.txt"), "same", older);
    b.writeFile(QStringLiteral("keep.txt"), "same", older);
    // The row of the old version, as the last run left it on both sides.
    QList<FileSnapshot> rows;
    if (withRow) {
        // The row is taken from a separate copy with the same bytes and time, so it comes out the
        // same whichever side holds the old version.
        TreeFixture recorded;
        recorded.writeFile(name, "old version", older);
        rows.append(rowOf(recorded.path(name), name));
    }

    const ChangeAnalysis analysis = analyze(a.root(), b.root(), rows, direction);
    const SyncTaskPtr task = taskFor(analysis, name);
    QVERIFY(task);
    // Without this check a row whose plan came out differently could pass while testing some other
    // step.
    QCOMPARE(task->action, planned);

    TreeFixture& written = writtenSide == QLatin1String("A") ? a : b;
    const QString path = written.path(name);
    switch (meddle) {
    case Meddle::edit: written.writeFile(name, "edited by a person during the run"); break;
    case Meddle::create: written.writeFile(name, "created by a person during the run"); break;
    case Meddle::remove: written.remove(name); break;
    case Meddle::link: replaceWithLink(path, outside.path(QStringLiteral("elsewhere.txt"))); break;
    }
    // Taken after the meddling and before the run, so it is the state the person left. It holds
    // only names and bytes; whether the entry is a link has to be recorded separately, because a
    // link and a regular file with the same content would compare equal.
    const QMap<QString, QByteArray> before = readTree(written.root());
    const bool wasLink = QFileInfo(path).isSymLink();

    QStringList lines;
    // The run as a whole still succeeds: a target that changed is a skip of that one task, not a
    // failure of the plan.
    QVERIFY(executePlan(analysis.plan, &lines));

    // The written side is exactly as the person left it, the link included.
    QCOMPARE(readTree(written.root()), before);
    QCOMPARE(QFileInfo(path).isSymLink(), wasLink);
    // Had a write or a delete gone through the link, it would show here and not in the written
    // tree.
    QCOMPARE(readTree(outside.root()),
             (QMap<QString, QByteArray>{{QStringLiteral("elsewhere.txt"), QByteArray("not ours")}}));
    QCOMPARE(task->status, SyncStatus::skippedLocked);
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(name), qPrintable(lines.join(QLatin1Char('\n'))));
    // The row stays what the last run recorded: the next run sees the change.
    QCOMPARE(rowFor(snapshotAfterRun(analysis, rows, 1), name), rowFor(rows, name));
}

void ChangedSinceAnalysisTest::temporarySuffixAloneIsNotOurs_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("name");
    // The permission bits are what separates the two kinds: the files with 0644 or 0600 must
    // survive, while those with the suffix and no rights at all must be cleared away.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("removed");

    const auto oneWay = SyncDirection::oneWay;
    const auto twoWay = SyncDirection::biDirectional;
    QTest::newRow("a person's file in B") << oneWay << "B" << "notes.corvanetmp" << 0644 << false;
    QTest::newRow("a person's file in B named after a copy's temporary")
        << oneWay << "B" << "copied.txt.corvanetmp" << 0644 << false;
    QTest::newRow("a person's file in A of a two-way job") << twoWay << "A" << "notes.corvanetmp" << 0600 << false;
    QTest::newRow("our own leftover in B") << oneWay << "B" << "old.txt.corvanetmp" << 0 << true;
    QTest::newRow("our own leftover in A of a two-way job") << twoWay << "A" << "old.txt.corvanetmp" << 0 << true;
}

void ChangedSinceAnalysisTest::temporarySuffixAloneIsNotOurs()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, side);
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, removed);

    TreeFixture a;
    TreeFixture b;
    a.writeFile(QStringLiteral("copied.txt"), "to copy");
    TreeFixture& holder = side == QLatin1String("A") ? a : b;
    holder.writeFile(name, "a file of its own");
    // The mode is set after the content is written, since with mode 0 an ordinary user could no
    // longer open the file to write it.
    QCOMPARE(::chmod(QFile::encodeName(holder.path(name)).constData(), mode_t(mode)), 0);

    const ChangeAnalysis analysis = analyze(a.root(), b.root(), {}, direction);
    QVERIFY(executePlan(analysis.plan));

    QCOMPARE(QFileInfo::exists(holder.path(name)), !removed);
    if (!removed) {
        QFile kept(holder.path(name));
        ::chmod(QFile::encodeName(holder.path(name)).constData(), 0600);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("a file of its own"));
    }
    // The copy whose temporary name is a person's file is refused, reported;
    // every other copy is made.
    const bool blocked = side == QLatin1String("B") && name == QLatin1String("copied.txt.corvanetmp");
    QCOMPARE(QFileInfo::exists(b.path(QStringLiteral("copied.txt"))), !blocked);
    if (blocked) {
        const SyncTaskPtr copy = taskFor(analysis, QStringLiteral("copied.txt"));
        QVERIFY(copy);
        QCOMPARE(copy->status, SyncStatus::skippedLocked);
    }
}

// A person's write that lands after the check, in the instant before the
// rename or the removal: the engine's steps themselves keep it.
void ChangedSinceAnalysisTest::writeInTheLastInstantIsKept_data()
{
    QTest::addColumn<bool>("replacing");  // else deleting
    QTest::newRow("replace") << true;
    QTest::newRow("delete") << false;
}

void ChangedSinceAnalysisTest::writeInTheLastInstantIsKept()
{
    QFETCH(bool, replacing);
    TreeFixture a;
    TreeFixture b;
    a.writeFile(QStringLiteral("f.txt"), "new version from A", newer);
    b.writeFile(QStringLiteral("f.txt"), "old", older);
    // What an analysis would have noted, taken before the hook can fire. For the target that is 3
    // bytes and the older time, so the later edit no longer matches it.
    const SeenFile seenSource{QFileInfo(a.path(QStringLiteral("f.txt"))).size(), modifiedUs(a.path(QStringLiteral("f.txt")))};
    const SeenFile seenTarget{QFileInfo(b.path(QStringLiteral("f.txt"))).size(), modifiedUs(b.path(QStringLiteral("f.txt")))};
    const QByteArray edit = "edited by a person in the last instant";
    bool edited = false;
    // The hook runs inside the engine's own step, after its checks: at the exchange when
    // replacing, at the rename to a free name when deleting. It captures local variables by
    // reference, so they are declared before `fs`.
    InterposedFileSystem fs([&](InterposedFileSystem::Step step, const TargetFolder&, const QString& name) {
        const bool atTheStep = replacing ? step == InterposedFileSystem::Step::exchange
                                         : step == InterposedFileSystem::Step::renameToFreeName;
        if (!atTheStep || edited || name != QLatin1String("f.txt"))
            return;
        // Set before the write so that the edit happens once. The cases check it again afterwards:
        // if the step were never reached, nothing would have been tested.
        edited = true;
        b.writeFile(QStringLiteral("f.txt"), edit);
    });

    const TargetPath target{b.root(), QStringLiteral("f.txt")};
    if (replacing) {
        SafeFileCopy copy(fs, a.path(QStringLiteral("f.txt")), target, 1 << 20);
        // The order matters: the source root and the expected states are given before open, and
        // the target is replaced only once all chunks are written and the writing is finished. The
        // 18 bytes of the source fit in a single chunk of 1 MiB.
        copy.readFrom(a.root(), QStringLiteral("f.txt"));
        copy.expect(seenSource, seenTarget);
        copy.open();
        while (copy.copyChunk() > 0) {
        }
        copy.finishWriting(std::nullopt);
        // The exchange has already taken the edited file out of its place by the time the mismatch
        // can be seen. The edit is therefore kept under a conflict name, which is returned here,
        // and both versions must be in the folder.
        const QString kept = copy.replaceTarget();
        QVERIFY(edited);
        QVERIFY2(kept.contains(QStringLiteral("(conflicto ")), qPrintable(kept));
        QCOMPARE(readTree(b.root()),
                 (QMap<QString, QByteArray>{{QStringLiteral("f.txt"), "new version from A"}, {kept, edit}}));
    } else {
        TargetOperations::EntryRemover remover(fs);
        QCOMPARE(remover.remove(target, seenTarget), TargetOperations::Removed::Kept);
        QVERIFY(edited);
        QVERIFY(!remover.keptReason().isEmpty());
        // The edit must stand under its own name again, with nothing left under the free name used
        // by the removal.
        QCOMPARE(readTree(b.root()), (QMap<QString, QByteArray>{{QStringLiteral("f.txt"), edit}}));
    }
}

// Creates a QCoreApplication only, so no display is needed. The .moc include that follows is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(ChangedSinceAnalysisTest)
#include "tst_changed_since_analysis.moc"
