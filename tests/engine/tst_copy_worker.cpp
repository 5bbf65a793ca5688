/*
 * Runs a copy worker on a real thread against temporary source and target trees, then checks its
 * replies and the files it leaves behind. WorkerUnderTest owns the thread and both message ports:
 * commands go into the worker's inbox, and replies queue up until the test thread reads them, one
 * copy at a time. A scripted file system injects failures, changes the source between chunks or
 * holds a chunk. The pause and cancel tests depend on one order: wait until the chunk is held,
 * send the command, then release.
 */
#include "ScriptedFileSystem.h"

#include "engine/CopyWorker.h"
#include "engine/SafeFileCopy.h"
#include "engine/WorkerProtocol.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
namespace P = corvane::WorkerProtocol;

namespace {

// The 250 ms part matters: a target time cut to whole seconds would not compare equal to this one.
const QDateTime sourceTime = QDateTime(QDate(2023, 6, 1), QTime(12, 30, 15, 250));

// One worker on its own thread, its replies read on the test thread.
class WorkerUnderTest {
public:
    // The worker gets the addresses of fs and clock, so both must outlive this object. The tests
    // declare them before the worker; locals are destroyed in reverse order, so the thread has
    // ended before they go.
    explicit WorkerUnderTest(FileSystem& fs, const Clock& clock = systemClock())
        : m_replies(MessagePort::open())
    {
        m_handle = CopyWorker::start(m_replies, {&fs, &clock, std::chrono::milliseconds(10)});
        // The ready message is taken off the reply port here, so later reads see copy replies
        // only. It also carries the inbox, so no command can be sent before it has arrived.
        const QVariantMap hello = next();
        if (hello.value(P::status) != P::ready)
            qFatal("the worker did not announce itself");
        m_inbox = hello.value(P::sendPort).value<MessagePort>();
    }
    // Also runs when a failed QCOMPARE returns early from a test, so the thread is ended on that
    // path too.
    ~WorkerUnderTest()
    {
        m_inbox.send(P::commandMessage(P::shutdown));
        // A QThread must not be deleted while it runs. The wait comes first, and a worker that
        // hangs aborts the test program instead of blocking it.
        if (!m_handle.thread->wait(10000))
            qFatal("the worker did not end after shutdown");
        delete m_handle.thread;
    }

    void send(const QVariant& message) const { m_inbox.send(message); }
    void command(const QString& name) const { send(P::commandMessage(name)); }
    void copy(const QString& taskId, const QString& source, const QString& target, qint64 chunk,
              std::optional<qint64> modifiedMs = std::nullopt) const
    {
        SyncTask task;
        task.taskId = taskId;
        task.sourceFullPath = source;
        task.targetFullPath = target;
        task.action = SyncAction::copyToTarget;
        // The caller gives milliseconds and the task holds microseconds: 250 ms become 250000.
        // Without a value the field keeps its default, which is the case the "no source time" row
        // tests.
        if (modifiedMs)
            task.lastModifiedSourceUs = *modifiedMs * 1000;
        seenOnDisk(task);
        send(P::copyCommand(task, chunk));
    }
    // Silence is turned into a reply with the status "timeout" instead of an empty optional, so
    // callers can compare the status without a check of their own.
    QVariantMap next(int timeoutMs = 10000) const
    {
        const std::optional<QVariant> message = m_replies.receive(std::chrono::milliseconds(timeoutMs));
        return message ? message->toMap() : QVariantMap{{P::status, QStringLiteral("timeout")}};
    }
    // Every reply up to and including the final one of a copy.
    QList<QVariantMap> repliesUntilFinal() const
    {
        QList<QVariantMap> replies;
        for (;;) {
            replies.append(next());
            // Anything but progress ends the list, the "timeout" status of next() included, so a
            // silent worker cannot keep this loop running. Replies to later copies stay queued in
            // the port, which is why tests with several copies call this once per copy.
            if (replies.last().value(P::status) != P::progress)
                return replies;
        }
    }
    bool threadFinished(int timeoutMs) const { return m_handle.thread->wait(timeoutMs); }

private:
    MessagePort m_replies;
    MessagePort m_inbox;
    CopyWorker::Handle m_handle;
};

// Each progress reply carries the bytes since the one before, not a running total, so the sum must
// equal the file size: five replies of 4096 give 20480.
qint64 progressBytes(const QList<QVariantMap>& replies)
{
    qint64 sum = 0;
    for (const QVariantMap& reply : replies) {
        if (reply.value(P::status) == P::progress)
            sum += reply.value(P::bytesWritten).toLongLong();
    }
    return sum;
}

int progressCount(const QList<QVariantMap>& replies)
{
    return int(std::count_if(replies.begin(), replies.end(),
                             [](const QVariantMap& r) { return r.value(P::status) == P::progress; }));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

// Qt Test calls each private slot as a test and runs it once per row of the slot with the same
// name plus _data. Each run builds its own trees, file system and worker, so rows share no state.
class CopyWorkerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiesThroughTemporaryFile_data();
    void copiesThroughTemporaryFile();
    void pathLengthLimit_data();
    void pathLengthLimit();
    void failuresLeaveTargetUntouched_data();
    void failuresLeaveTargetUntouched();
    void sourceChangedWhileCopied_data();
    void sourceChangedWhileCopied();
    void rightsOfTheSourceAreKept_data();
    void rightsOfTheSourceAreKept();
    void longNamesAndDeepPaths_data();
    void longNamesAndDeepPaths();
    void cancelMidCopyKeepsOldTarget();
    void pauseHoldsTheCopyUntilResume();
    void pauseThenCancelEndsCancelled();
    void ignoresStrayMessagesAndEndsOnShutdown();
    void aBatchIsCopiedInOrderPastAFailure_data();
    void aBatchIsCopiedInOrderPastAFailure();
    void queuedCopiesWaitForAPauseAndEndWithACancel_data();
    void queuedCopiesWaitForAPauseAndEndWithACancel();
};

void CopyWorkerTest::copiesThroughTemporaryFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<qint64>("clockStep");
    QTest::addColumn<bool>("oldTarget");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<int>("expectedProgress");

    // A frozen clock: 30 chunks within the throttle give one delta with all bytes.
    QTest::newRow("fast file, one progress") << qint64(30 * 4096) << qint64(4096) << qint64(0) << false << true << 1;
    // A clock that moves 100 ms per reading: one delta per chunk.
    QTest::newRow("slow file, progress per chunk") << qint64(5 * 4096) << qint64(4096) << qint64(100) << false
                                                   << true << 5;
    // With no bytes to report there is no progress reply, and the completed reply comes first.
    QTest::newRow("empty file") << qint64(0) << qint64(65536) << qint64(0) << false << true << 0;
    // 100000 bytes take two chunks, 65536 and 34464, yet the frozen clock leaves one progress
    // reply for both.
    QTest::newRow("replaces an old target") << qint64(100000) << qint64(65536) << qint64(0) << true << true << 1;
    QTest::newRow("no source time") << qint64(7000) << qint64(65536) << qint64(0) << false << false << 1;
}

// Copies one file and checks the replies, the target's bytes and its modification time. The clock
// step alone decides how the same bytes are split into progress replies.
void CopyWorkerTest::copiesThroughTemporaryFile()
{
    QFETCH(qint64, size);
    QFETCH(qint64, chunk);
    QFETCH(qint64, clockStep);
    QFETCH(bool, oldTarget);
    QFETCH(bool, withTime);
    QFETCH(int, expectedProgress);

    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("a.bin"), size, 1, sourceTime);
    if (oldTarget)
        target.writeSizedFile(QStringLiteral("a.bin"), 333, 2);
    // Two seconds of slack allow for file times that are coarser than the clock or lag behind it.
    // A target wrongly given the 2023 source time would still fall far below this bound.
    const qint64 beforeMs = QDateTime::currentMSecsSinceEpoch() - 2000;

    ScriptedFileSystem fs;
    SteppingClock clock(1'000'000, clockStep);
    WorkerUnderTest worker(fs, clock);
    worker.copy(QStringLiteral("a.bin"), source.path(QStringLiteral("a.bin")), target.path(QStringLiteral("a.bin")),
                chunk, withTime ? std::optional<qint64>(sourceTime.toMSecsSinceEpoch()) : std::nullopt);
    const QList<QVariantMap> replies = worker.repliesUntilFinal();

    QCOMPARE(replies.last().value(P::status).toString(), P::completed);
    QCOMPARE(replies.last().value(P::taskId).toString(), QStringLiteral("a.bin"));
    QCOMPARE(progressCount(replies), expectedProgress);
    QCOMPARE(progressBytes(replies), size);
    // Comparing whole trees rather than one file also catches a temporary file left beside the
    // target.
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    const qint64 targetUs = modifiedUs(target.path(QStringLiteral("a.bin")));
    if (withTime)
        QCOMPARE(targetUs, sourceTime.toMSecsSinceEpoch() * 1000);
    else
        QVERIFY2(targetUs / 1000 > beforeMs, "without a source time the target keeps the time of its last write");
}

// The rows sit on both sides of the limit, 245 and 246, and exceed it on one side at a time, so
// that each path has to be checked by itself.
void CopyWorkerTest::pathLengthLimit_data()
{
    QTest::addColumn<int>("sourceLength");
    QTest::addColumn<int>("targetLength");
    QTest::addColumn<bool>("copied");

    QTest::newRow("245 both") << 245 << 245 << true;
    QTest::newRow("source 246") << 246 << 100 << false;
    QTest::newRow("target 246") << 100 << 246 << false;
}

void CopyWorkerTest::pathLengthLimit()
{
    QFETCH(int, sourceLength);
    QFETCH(int, targetLength);
    QFETCH(bool, copied);

    // The same relative path on both sides, as a plan has it; each side's
    // root is padded to give its full path the length of the row.
    TreeFixture source, target;
    const QString name(40, QLatin1Char('n'));
    const auto rootFor = [&name](TreeFixture& tree, int length) {
        // The 2 stands for the separators before the folder and before the name. With a root of 30
        // characters and a length of 245 the pad is 245 - 30 - 2 - 40 = 173, and 30 + 1 + 173 + 1
        // + 40 gives 245 again.
        const int pad = length - int(tree.root().size()) - 2 - int(name.size());
        // A single folder name has to stay within the usual 255 limit, and at least one character
        // is needed. For the rows of length 100 this means a temporary root of at most 57
        // characters.
        if (pad < 1 || pad > 250)
            qFatal("temporary folder path of unexpected length");
        const QString folder(pad, QLatin1Char('p'));
        tree.makeDir(folder);
        return tree.path(folder);
    };
    const QString sourceRoot = rootFor(source, sourceLength);
    const QString targetRoot = rootFor(target, targetLength);
    // writeFile takes a path relative to the fixture, so the padded folder is converted back from
    // its full path.
    source.writeFile(QDir(source.root()).relativeFilePath(sourceRoot) + QLatin1Char('/') + name, "payload");
    const QString sourcePath = sourceRoot + QLatin1Char('/') + name;
    const QString targetPath = targetRoot + QLatin1Char('/') + name;
    QCOMPARE(sourcePath.size(), sourceLength);
    QCOMPARE(targetPath.size(), targetLength);

    ScriptedFileSystem fs;
    WorkerUnderTest worker(fs);
    worker.copy(name, sourcePath, targetPath, 65536);
    const QList<QVariantMap> replies = worker.repliesUntilFinal();

#ifndef Q_OS_WIN
    // The 245-character rule is Windows' path limit; elsewhere such paths are copied.
    copied = true;
#endif
    if (copied) {
        QCOMPARE(replies.last().value(P::status).toString(), P::completed);
        QCOMPARE(contentOf(targetPath), QByteArray("payload"));
    } else {
        QCOMPARE(replies.last().value(P::status).toString(), P::skippedLocked);
        QCOMPARE(replies.last().value(P::errorMessage).toString(), CopyWorker::pathTooLongMessage());
        // The refusal has to come before any file is opened. The padded folder does exist in the
        // target, so the empty tree below means that no file was made, not that the root is bare.
        QVERIFY(fs.opened().isEmpty());
        QVERIFY(readTree(target.root()).isEmpty());
    }
}

// The enum values travel as int because a test column needs a type known to Qt's meta-type system;
// the test casts them back. A file system failure is expected to end as skippedLocked, another
// kind of error as failed.
void CopyWorkerTest::failuresLeaveTargetUntouched_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expectedStatus");

    using Op = ScriptedFileSystem::Op;
    using Kind = ScriptedFileSystem::Failure;
    QTest::newRow("source locked") << int(Op::OpenRead) << int(Kind::FileSystem) << P::skippedLocked;
    QTest::newRow("temporary not creatable") << int(Op::OpenWrite) << int(Kind::FileSystem) << P::skippedLocked;
    QTest::newRow("disk full mid-copy") << int(Op::Transfer) << int(Kind::FileSystem) << P::skippedLocked;
    QTest::newRow("rename refused") << int(Op::Replace) << int(Kind::FileSystem) << P::skippedLocked;
    // The old target survives this failure only if rights and time are set on the temporary file
    // before it replaces the target. Setting them after the rename would leave new content behind.
    QTest::newRow("rights or time refused") << int(Op::SetAttributes) << int(Kind::FileSystem) << P::skippedLocked;
    QTest::newRow("unexpected error") << int(Op::Transfer) << int(Kind::Other) << P::failed;
}

// Makes one step of the copy fail and expects the old target to be the sole file left. The 200000
// bytes take four chunks of 65536 at most, so the transfer rows fail inside a real chunked copy.
void CopyWorkerTest::failuresLeaveTargetUntouched()
{
    QFETCH(int, op);
    QFETCH(int, kind);
    QFETCH(QString, expectedStatus);

    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("f.bin"), 200000, 3);
    target.writeFile(QStringLiteral("f.bin"), "old content");

    ScriptedFileSystem fs;
    fs.fail(ScriptedFileSystem::Op(op), QStringLiteral("f.bin"), QStringLiteral("Acceso denegado"),
            ScriptedFileSystem::Failure(kind));
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("f.bin"), source.path(QStringLiteral("f.bin")), target.path(QStringLiteral("f.bin")),
                65536);
    const QVariantMap last = worker.repliesUntilFinal().last();

    QCOMPARE(last.value(P::status).toString(), expectedStatus);
    // The system's text has to reach the reply, but other words may surround it, hence contains
    // and not equality.
    QVERIFY2(last.value(P::errorMessage).toString().contains(QStringLiteral("Acceso denegado")),
             qPrintable(last.value(P::errorMessage).toString()));
    const QMap<QString, QByteArray> expected{{QStringLiteral("f.bin"), QByteArray("old content")}};
    QCOMPARE(readTree(target.root()), expected);
}

void CopyWorkerTest::sourceChangedWhileCopied_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("afterChunk");
    QTest::newRow("grows") << "grows" << 1;
    // The copy reads no further once it has the size noted at open.
    QTest::newRow("grows after the last chunk") << "grows" << 4;
    QTest::newRow("shrinks") << "shrinks" << 1;
    QTest::newRow("rewritten, same size") << "rewritten" << 1;
}

// Changes the source from inside the copy, between two chunks, and expects the copy to be given up
// with the old target in place. The file is 16384 bytes, four chunks of 4096.
void CopyWorkerTest::sourceChangedWhileCopied()
{
    QFETCH(QString, change);
    QFETCH(int, afterChunk);
    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("f.bin"), 4 * 4096, 5, sourceTime);
    target.writeFile(QStringLiteral("f.bin"), "old content");
    const QString sourcePath = source.path(QStringLiteral("f.bin"));

    ScriptedFileSystem fs;
    fs.onTransfer(QStringLiteral("f.bin"), [&](int chunks) {
        // The hook is called with the number of chunks moved so far, and the change must happen
        // just once. For "grows after the last chunk" that is at 4, when the 16384 bytes noted at
        // open have been read and only a later look at the source can show the growth.
        if (chunks != afterChunk)
            return;
        QFile file(sourcePath);
        if (change == QLatin1String("grows")) {
            // QVERIFY in here returns from the lambda, not from the test. The failure is recorded,
            // and the copy goes on with the source unchanged.
            QVERIFY(file.open(QIODevice::Append));
            file.write(QByteArray(100, 'x'));
        } else if (change == QLatin1String("shrinks")) {
            // 4096 bytes have been read by then, so 904 remain where the copy expects 12288.
            QVERIFY(file.resize(5000));
        } else {
            // ReadWrite does not truncate, so size and content stay the same and only the
            // modification time, 60 seconds later, gives the change away.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(sourceTime.addSecs(60), QFileDevice::FileModificationTime));
        }
    });
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("f.bin"), sourcePath, target.path(QStringLiteral("f.bin")), 4096,
                sourceTime.toMSecsSinceEpoch());
    const QVariantMap last = worker.repliesUntilFinal().last();

    QCOMPARE(last.value(P::status).toString(), P::skippedLocked);
    // The first check ties the reply to the shared error and its path; the next one pins the
    // wording the user reads, which the first would not notice changing.
    QCOMPARE(last.value(P::errorMessage).toString(), SafeFileCopy::changedWhileCopiedError(sourcePath).message());
    QVERIFY(last.value(P::errorMessage).toString().contains(QStringLiteral("cambió mientras se copiaba")));
    const QMap<QString, QByteArray> expected{{QStringLiteral("f.bin"), QByteArray("old content")}};
    QCOMPARE(readTree(target.root()), expected);
}

void CopyWorkerTest::rightsOfTheSourceAreKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("private 0600") << 0600;
    QTest::newRow("group 0640") << 0640;
    QTest::newRow("executable 0750") << 0750;
    QTest::newRow("read-only 0444") << 0444;
}

// Checks the mode twice: on the temporary file during the copy, where group and others must have
// no access, and on the finished target, which must have the source's mode exactly.
void CopyWorkerTest::rightsOfTheSourceAreKept()
{
    QFETCH(int, mode);
    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("p.bin"), 3 * 4096, 6, sourceTime);
    target.writeFile(QStringLiteral("p.bin"), "old");
    const QString sourcePath = source.path(QStringLiteral("p.bin"));
    QCOMPARE(::chmod(QFile::encodeName(sourcePath).constData(), mode_t(mode)), 0);
    // Giving a file to another owner needs root, so ownership is set and checked only when the
    // test runs as root. Other users still test the mode bits.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(sourcePath).constData(), 65534, 65534), 0);

    ScriptedFileSystem fs;
    // While it is written, the temporary file is readable by its owner only.
    QList<int> temporaryModes;
    // Fills temporaryModes while the copy runs. The test reads the list only after the final
    // reply, when the hook is no longer being called, so no lock is needed.
    fs.onTransfer(QStringLiteral("p.bin"), [&](int) {
        struct stat st;
        const QString temporary = target.path(QStringLiteral("p.bin.corvanetmp"));
        if (::stat(QFile::encodeName(temporary).constData(), &st) == 0)
            temporaryModes.append(int(st.st_mode & 07777));
    });
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("p.bin"), sourcePath, target.path(QStringLiteral("p.bin")), 4096);
    QCOMPARE(worker.repliesUntilFinal().last().value(P::status).toString(), P::completed);

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(target.path(QStringLiteral("p.bin"))).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    QCOMPARE(int(st.st_mode & 07777), mode);
    if (root) {
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
    }
    // Without this check the loop below would pass on an empty list, for instance if the temporary
    // file had another name and each stat failed.
    QVERIFY(!temporaryModes.isEmpty());
    // The mask 077 selects the bits of group and others. A temporary file at 0600 gives 0; one
    // that took on 0640 too early would give 040.
    for (int temporaryMode : temporaryModes)
        QCOMPARE(temporaryMode & 077, 0);
    QCOMPARE(contentOf(target.path(QStringLiteral("p.bin"))), contentOf(sourcePath));
}

// Appending the 11 bytes of ".corvanetmp" to these names would give 261, 266 and 265 bytes, past
// the usual limit of 255 for one name.
void CopyWorkerTest::longNamesAndDeepPaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("name of 250 bytes") << QString(250, QLatin1Char('n'));
    QTest::newRow("name of 255 bytes") << QString(255, QLatin1Char('n'));
    // 127 letters of two bytes in UTF-8 are 254 bytes. Counted in characters, name and suffix are
    // just 138, so a limit that counts characters would let this name through.
    QTest::newRow("name of 254 bytes in two-byte letters") << QString(127, QChar(0x00E9));
    QString deep;
    // Each folder adds three characters, so the relative path is 600 + 5 = 605 long while its
    // single names stay short.
    for (int i = 0; i < 200; ++i)
        deep += QStringLiteral("d%1/").arg(i % 10);
    QTest::newRow("200 folders deep") << deep + QStringLiteral("f.txt");
}

// Copies such a file for real, then asks for temporary names directly to check how they are
// formed.
void CopyWorkerTest::longNamesAndDeepPaths()
{
    QFETCH(QString, relative);
    TreeFixture source, target;
    source.writeFile(relative, "payload", sourceTime);
    // The test makes the target's folder itself, so this copy starts with its folder in place, as
    // the others do.
    QDir().mkpath(QFileInfo(target.path(relative)).absolutePath());

    ScriptedFileSystem fs;
    WorkerUnderTest worker(fs);
    worker.copy(relative, source.path(relative), target.path(relative), 4096);
    const QVariantMap last = worker.repliesUntilFinal().last();
    QVERIFY2(last.value(P::status) == P::completed, qPrintable(last.value(P::errorMessage).toString()));
    const QMap<QString, QByteArray> expected{{relative, QByteArray("payload")}};
    QCOMPARE(readTree(target.root()), expected);

    // The temporary name stays within 255 bytes, ends in the suffix, and two
    // long names with the same start get different ones.
    const TargetPath temporary = SafeFileCopy::temporaryPath(TargetPath{target.root(), relative});
    QVERIFY(QFile::encodeName(temporary.name()).size() <= 255);
    QVERIFY(temporary.name().endsWith(QStringLiteral(".corvanetmp")));
    // Only the path is computed here and no file is made, so a name of 256 bytes does no harm.
    // Cutting names to length alone would map both to the same temporary file, and two copies
    // could then write over each other.
    const TargetPath other = SafeFileCopy::temporaryPath(TargetPath{target.root(), relative + QLatin1Char('x')});
    QVERIFY(other.name() != temporary.name());
}

// Cancels a copy of ten chunks in the middle and expects the old target back, with no temporary
// file beside it.
void CopyWorkerTest::cancelMidCopyKeepsOldTarget()
{
    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("big.bin"), 10 * 4096, 4);
    target.writeFile(QStringLiteral("big.bin"), "old");

    ScriptedFileSystem fs;
    // Three chunks pass and the fourth is held, which is why four transfers are counted at the
    // end.
    fs.holdTransfer(QStringLiteral("big.bin"), 3);
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("big.bin"), source.path(QStringLiteral("big.bin")),
                target.path(QStringLiteral("big.bin")), 4096);
    QVERIFY(fs.waitUntilHeld());
    QVERIFY(QFileInfo::exists(target.path(QStringLiteral("big.bin.corvanetmp"))));
    // Sent while the worker stands still inside a chunk, so the cancel is already in the inbox
    // when the copy goes on. Releasing first would let further chunks through and make the count
    // depend on timing.
    worker.command(P::cancel);
    fs.release();
    const QVariantMap last = worker.repliesUntilFinal().last();

    QCOMPARE(last.value(P::status).toString(), P::skippedLocked);
    QCOMPARE(last.value(P::errorMessage).toString(), QStringLiteral("Copia cancelada por el usuario"));
    QCOMPARE(fs.transfers(QStringLiteral("big.bin")), 4);  // the held chunk, then nothing
    const QMap<QString, QByteArray> expected{{QStringLiteral("big.bin"), QByteArray("old")}};
    QCOMPARE(readTree(target.root()), expected);

    // The next copy starts with the cancel forgotten.
    worker.copy(QStringLiteral("big.bin"), source.path(QStringLiteral("big.bin")),
                target.path(QStringLiteral("big.bin")), 4096);
    QCOMPARE(worker.repliesUntilFinal().last().value(P::status).toString(), P::completed);
    QCOMPARE(readTree(target.root()), readTree(source.root()));
}

// Holds the third of eight chunks, pauses there and checks that the count stays at 3 until the
// resume.
void CopyWorkerTest::pauseHoldsTheCopyUntilResume()
{
    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("p.bin"), 8 * 4096, 5);

    ScriptedFileSystem fs;
    fs.holdTransfer(QStringLiteral("p.bin"), 2);
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("p.bin"), source.path(QStringLiteral("p.bin")), target.path(QStringLiteral("p.bin")),
                4096);
    QVERIFY(fs.waitUntilHeld());
    worker.command(P::pause);
    fs.release();
    // Several pause polls go by; the paused copy must not move a byte.
    QTest::qWait(100);
    QCOMPARE(fs.transfers(QStringLiteral("p.bin")), 3);
    worker.command(P::resume);
    const QList<QVariantMap> replies = worker.repliesUntilFinal();

    QCOMPARE(replies.last().value(P::status).toString(), P::completed);
    // The pause must neither lose nor repeat bytes in the progress replies: they still add up to
    // 32768.
    QCOMPARE(progressBytes(replies), qint64(8 * 4096));
    QCOMPARE(readTree(target.root()), readTree(source.root()));
}

// A cancel has to get through to a copy that is paused, with no resume sent. The pause itself must
// remain in force for the next copy.
void CopyWorkerTest::pauseThenCancelEndsCancelled()
{
    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("c.bin"), 8 * 4096, 6);

    ScriptedFileSystem fs;
    fs.holdTransfer(QStringLiteral("c.bin"), 1);
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("c.bin"), source.path(QStringLiteral("c.bin")), target.path(QStringLiteral("c.bin")),
                4096);
    QVERIFY(fs.waitUntilHeld());
    worker.command(P::pause);
    fs.release();
    // The cancel may arrive before the worker begins to wait or while it waits. In both cases no
    // third chunk is moved.
    worker.command(P::cancel);
    const QVariantMap last = worker.repliesUntilFinal().last();

    QCOMPARE(last.value(P::errorMessage).toString(), QStringLiteral("Copia cancelada por el usuario"));
    // This target had no old file, so an empty tree means that the temporary file was removed as
    // well.
    QVERIFY(readTree(target.root()).isEmpty());

    // The paused flag outlives the copy: the next one holds before its first
    // chunk until resumed.
    worker.copy(QStringLiteral("c.bin"), source.path(QStringLiteral("c.bin")), target.path(QStringLiteral("c.bin")),
                4096);
    QTest::qWait(50);
    // The count runs over both copies: still 2 from the cancelled one, so the new copy has not
    // moved a chunk.
    QCOMPARE(fs.transfers(QStringLiteral("c.bin")), 2);
    worker.command(P::resume);
    QCOMPARE(worker.repliesUntilFinal().last().value(P::status).toString(), P::completed);
}

// Drives the ports directly instead of through WorkerUnderTest, because it has to end the thread
// itself and then look at the inbox afterwards.
void CopyWorkerTest::ignoresStrayMessagesAndEndsOnShutdown()
{
    TreeFixture source, target;
    source.writeFile(QStringLiteral("s.txt"), "x");
    ScriptedFileSystem fs;
    MessagePort replies = MessagePort::open();
    CopyWorker::Handle handle = CopyWorker::start(replies, {&fs, &systemClock(), std::chrono::milliseconds(10)});
    const MessagePort inbox = replies.receive(std::chrono::seconds(10))->toMap().value(P::sendPort).value<MessagePort>();
    QVERIFY(!inbox.isNull());

    // Neither a message that is no map nor an unknown command may be answered. Either reply would
    // show up as an extra entry in statuses.
    inbox.send(QStringLiteral("not a map"));
    inbox.send(QVariantMap{{P::command, QStringLiteral("dance")}});
    SyncTask task;
    task.taskId = QStringLiteral("s.txt");
    task.sourceFullPath = source.path(QStringLiteral("s.txt"));
    task.targetFullPath = target.path(QStringLiteral("s.txt"));
    inbox.send(P::copyCommand(task, 65536));
    // Queued behind the copy, so the copy is still finished and reported before the worker ends.
    inbox.send(P::commandMessage(P::shutdown));

    QStringList statuses;
    // Ends at the completed reply or after ten silent seconds; in the second case the comparison
    // below fails.
    while (std::optional<QVariant> reply = replies.receive(std::chrono::seconds(10))) {
        statuses.append(reply->toMap().value(P::status).toString());
        if (statuses.last() == P::completed)
            break;
    }
    QCOMPARE(statuses, (QStringList{P::progress, P::completed}));
    QVERIFY(handle.thread->wait(10000));
    delete handle.thread;
    // With the worker gone, send reports false, which is how a sender learns that nobody reads the
    // port any more.
    QVERIFY(!inbox.send(P::commandMessage(P::pause)));
}

// The engine queues a batch of copies at once; the worker keeps the folder
// of one file open for the next. Each copy still has its own outcome, in the
// order sent, also past a failure in the middle.
void CopyWorkerTest::aBatchIsCopiedInOrderPastAFailure_data()
{
    // With failing at -1 the op column is not used, and the scripted file system stays idle in the
    // row that runs on the platform's own.
    QTest::addColumn<bool>("scripted");  // false: the platform's file system, folders held by descriptor
    QTest::addColumn<int>("failing");    // index of the file whose copy fails, -1: none
    QTest::addColumn<int>("op");

    QTest::newRow("platform file system, folders change mid-batch") << false << -1 << 0;
    // Index 2 is b/3.txt, the first file after a change of folder. The failure therefore falls
    // where the worker moves on to a new folder, and b/4.txt must still be copied into it.
    QTest::newRow("source cannot be opened") << true << 2 << int(ScriptedFileSystem::Op::OpenRead);
    QTest::newRow("temporary file cannot be created") << true << 2 << int(ScriptedFileSystem::Op::OpenWrite);
    QTest::newRow("transfer fails") << true << 3 << int(ScriptedFileSystem::Op::Transfer);
    QTest::newRow("rename fails") << true << 0 << int(ScriptedFileSystem::Op::Replace);
}

// Sends five copies before reading any reply, then reads one final reply per copy and compares
// tasks, outcomes and the whole target tree.
void CopyWorkerTest::aBatchIsCopiedInOrderPastAFailure()
{
    QFETCH(bool, scripted);
    QFETCH(int, failing);
    QFETCH(int, op);

    // Two folders, and back to the first: the held folder must follow.
    const QStringList names{QStringLiteral("a/1.txt"), QStringLiteral("a/2.txt"), QStringLiteral("b/3.txt"),
                            QStringLiteral("b/4.txt"), QStringLiteral("a/5.txt")};
    TreeFixture source, target;
    for (int i = 0; i < names.size(); ++i) {
        // The sizes run from 3000 to 3004, so content that lands under the wrong name shows up in
        // the tree comparison.
        source.writeSizedFile(names[i], 3000 + i, 10 + i, sourceTime);
        target.writeFile(names[i], "old");
    }
    ScriptedFileSystem fs;
    if (failing >= 0)
        fs.failWithSystemError(ScriptedFileSystem::Op(op), names[failing], EACCES);
    WorkerUnderTest worker(scripted ? static_cast<FileSystem&>(fs) : systemFileSystem());
    for (const QString& name : names)
        worker.copy(name, source.path(name), target.path(name), 65536, sourceTime.toMSecsSinceEpoch());

    QStringList outcomes;
    for (int i = 0; i < names.size(); ++i) {
        const QVariantMap last = worker.repliesUntilFinal().last();
        outcomes.append(last.value(P::taskId).toString() + QLatin1Char(' ') + last.value(P::status).toString());
        if (i == failing)
            QCOMPARE(last.value(P::errorMessage).toString(), QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    QStringList expected;
    // Starts from the source tree, as if each copy had succeeded, and puts the old content back
    // for the one that fails.
    QMap<QString, QByteArray> expectedTree = readTree(source.root());
    for (int i = 0; i < names.size(); ++i) {
        expected.append(names[i] + QLatin1Char(' ') + (i == failing ? P::skippedLocked : P::completed));
        if (i == failing)
            expectedTree[names[i]] = "old";
    }
    QCOMPARE(outcomes, expected);
    QCOMPARE(readTree(target.root()), expectedTree);
    for (int i = 0; i < names.size(); ++i) {
        if (i != failing)
            QCOMPARE(QFileInfo(target.path(names[i])).lastModified(), sourceTime);
    }
}

// Copies queued behind the one under way: a pause holds them before they
// open anything; a cancel answers each with the cancellation and leaves
// their targets as they were.
void CopyWorkerTest::queuedCopiesWaitForAPauseAndEndWithACancel_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("pause, resume") << false;
    QTest::newRow("cancel") << true;
}

// Holds the first copy at its second chunk with three more queued behind it, then lets either a
// resume or a cancel decide how the four end.
void CopyWorkerTest::queuedCopiesWaitForAPauseAndEndWithACancel()
{
    QFETCH(bool, cancel);

    TreeFixture source, target;
    source.writeSizedFile(QStringLiteral("first.bin"), 4 * 4096, 7);
    const QStringList queued{QStringLiteral("q1.txt"), QStringLiteral("q2.txt"), QStringLiteral("q3.txt")};
    for (const QString& name : queued) {
        source.writeSizedFile(name, 100, 8);
        target.writeFile(name, "old");
    }
    ScriptedFileSystem fs;
    fs.holdTransfer(QStringLiteral("first.bin"), 1);
    WorkerUnderTest worker(fs);
    worker.copy(QStringLiteral("first.bin"), source.path(QStringLiteral("first.bin")),
                target.path(QStringLiteral("first.bin")), 4096);
    for (const QString& name : queued)
        worker.copy(name, source.path(name), target.path(name), 4096);
    QVERIFY(fs.waitUntilHeld());
    // Pause and cancel are sent before the release, so they are waiting in the inbox when the held
    // chunk ends. Otherwise first.bin could finish and a queued copy could open its source.
    worker.command(P::pause);
    if (cancel)
        worker.command(P::cancel);
    fs.release();
    QTest::qWait(50);  // several pause polls
    const QStringList openedWhileHeld = fs.opened();
    // The one file opened is first.bin, so the queued copies have not touched their sources while
    // paused.
    QCOMPARE(openedWhileHeld.size(), 1);
    if (!cancel)
        worker.command(P::resume);

    QStringList outcomes;
    // One more round than there are queued names, because first.bin answers as well: four outcomes
    // in all.
    for (int i = 0; i <= queued.size(); ++i) {
        const QVariantMap last = worker.repliesUntilFinal().last();
        outcomes.append(last.value(P::taskId).toString() + QLatin1Char(' ') + last.value(P::status).toString());
        if (cancel)
            QCOMPARE(last.value(P::errorMessage).toString(), QStringLiteral("Copia cancelada por el usuario"));
    }
    QMap<QString, QByteArray> tree = readTree(target.root());
    if (cancel) {
        // The queued copies are answered as soon as the cancel is read,
        // before the copy under way gives up.
        QCOMPARE(outcomes, (QStringList{QStringLiteral("q1.txt skippedLocked"), QStringLiteral("q2.txt skippedLocked"),
                                        QStringLiteral("q3.txt skippedLocked"),
                                        QStringLiteral("first.bin skippedLocked")}));
        QCOMPARE(fs.opened().size(), 1);
        for (const QString& name : queued)
            QCOMPARE(tree.value(name), QByteArray("old"));
        QVERIFY(!tree.contains(QStringLiteral("first.bin")));
        // Three files and no more: neither a part of first.bin nor a temporary file is left
        // behind.
        QCOMPARE(tree.size(), queued.size());
    } else {
        QCOMPARE(outcomes, (QStringList{QStringLiteral("first.bin completed"), QStringLiteral("q1.txt completed"),
                                        QStringLiteral("q2.txt completed"), QStringLiteral("q3.txt completed")}));
        QCOMPARE(tree, readTree(source.root()));
    }
}

// The guiless main sets up a core application, so the tests need no display.
QTEST_GUILESS_MAIN(CopyWorkerTest)
#include "tst_copy_worker.moc"
