// What a mirrored file carries besides its bytes, on real folders: rights and
// owner set in place when only they differ, ACLs and extended attributes
// with the security option (and a target that cannot keep them), and the
// retries of a file that keeps changing while it is copied.

#include "ScriptedFileSystem.h"

#include "engine/AttributeUpdate.h"
#include "engine/ChangeAnalyzer.h"
#include "engine/SecurityAttributes.h"
#include "engine/SyncEngine.h"
#include "engine/SyncResult.h"
#include "platform/ExtendedAttributes.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A fixed time in whole seconds, so it survives a file system that stores no fractions. Files
// given the same bytes and this time on both sides count as in sync.
const QDateTime fileTime = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53));

struct Inode {
    ino_t number = 0;
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// lstat describes a link itself and not what it points to. The mask drops the file type and keeps
// the rights with the set-id and sticky bits: 0100640 becomes 0640. If the entry cannot be read,
// all fields stay zero.
Inode inodeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return Inode{st.st_ino, mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
}

void setPermissions(const QString& path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Gives 0 or the errno of the failed call, so a caller can both compare with 0 and print the
// reason. Flags of 0 mean the attribute is created or, if present, overwritten.
int setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0
        ? 0
        : errno;
}

// An attribute that is missing, unreadable or longer than the 512 bytes of the buffer comes back
// empty, which is how the tests below state that a file does not have it.
QByteArray attribute(const QString& path, const char* name)
{
    char buffer[512];
    const ssize_t got = ::getxattr(QFile::encodeName(path).constData(), name, buffer, sizeof buffer);
    return got < 0 ? QByteArray() : QByteArray(buffer, qsizetype(got));
}

// An access ACL in the kernel's form: owner, one named user, group, mask,
// others (version 2, entries of tag, rights, id, in tag order).
QByteArray aclGranting(quint32 namedUser, quint16 rights)
{
    QByteArray acl;
    const auto u32 = [&acl](quint32 v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&acl](quint16 v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
    // Each entry takes 2 + 2 + 4 = 8 bytes, so with the 4 bytes of the version the whole value is
    // 44 bytes long.
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        u16(tag);
        u16(perm);
        u32(id);
    };
    u32(2);
    // Entries that name no particular user or group carry an id with all bits set. The mask entry
    // is required as soon as a named user is present, and it limits what that user gets: rights 6
    // under mask 6 stay 6.
    entry(0x01, 6, ~0u);          // owner rw
    entry(0x02, rights, namedUser);
    entry(0x04, 4, ~0u);          // group r
    entry(0x10, 6, ~0u);          // mask rw
    entry(0x20, 4, ~0u);          // others r
    return acl;
}

// Why the file system of `folder` cannot hold the attributes these tests
// write; empty when it can.
QString lacksAttributes(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/attribute-probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write in ") + folder;
    file.close();
    QString reason;
    // The ACL is only tried once the user attribute has worked, so the reason names the first
    // thing that is missing. The user id 4242 need not exist on the machine, as the kernel stores
    // the bare number.
    if (const int code = setAttribute(probe, "user.corvane", "1"))
        reason = QStringLiteral("no user extended attributes (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
    else if (const int code = setAttribute(probe, "system.posix_acl_access", aclGranting(4242, 6)))
        reason = QStringLiteral("no POSIX ACLs (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
    QFile::remove(probe);
    return reason;
}

// The temporary folder when its file system keeps ACLs and extended
// attributes (tmpfs may not), else the folder of the test program.
QString folderWithAttributes(QString* whyNot)
{
    // The first folder that passes wins. Reasons add up in `whyNot` along the way, so the text may
    // be filled even when a folder is found; callers use it only when the result is empty.
    for (const QString& candidate : {QDir::tempPath(), QCoreApplication::applicationDirPath()}) {
        const QString reason = lacksAttributes(candidate);
        if (reason.isEmpty())
            return candidate;
        *whyNot += candidate + QStringLiteral(": ") + reason + QStringLiteral("; ");
    }
    return {};
}

bool hasTemporaryFiles(const QString& root)
{
    // Hidden files are included and subfolders are searched, because a temporary lies beside its
    // target and may be deep in the tree.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().endsWith(QLatin1String(".corvanetmp")))
            return true;
    }
    return false;
}

EnvironmentProfile testProfile()
{
    // Two workers and small chunks keep runs short yet still make files span several chunks: 9000
    // bytes need three of 4096, and a file just over 10 MiB needs eleven of 1 MiB.
    EnvironmentProfile profile = EnvironmentProfile::workstationLocal(8);
    profile.workers = 2;
    profile.chunkSmall = 4096;
    profile.chunkLarge = 1 << 20;
    return profile;
}

// The events of one run, until its stream ends.
struct Run {
    // Signals are tied to `context`, which lives in the test's thread. Events emitted by other
    // threads are queued to it, so the list is only touched from here and needs no lock, but they
    // arrive only while the event loop runs, as in waitEnded. The lambdas hold `this`; the QObject
    // member also keeps a Run from being copied.
    explicit Run(QSharedPointer<SyncRun> stream)
    {
        QObject::connect(stream.data(), &SyncRun::progress, &context,
                         [this](const SyncProgress& event) { events.append(event); });
        QObject::connect(stream.data(), &SyncRun::ended, &context, [this] { ended = true; });
        // Moved only after both connections are made, since they need the pointer. Holding it
        // keeps the stream alive until this object goes.
        keep = std::move(stream);
    }
    // Processes events while waiting and gives false after 60 seconds, so a run that does not end
    // fails the case instead of blocking the program.
    bool waitEnded() { return QTest::qWaitFor([this] { return ended; }, 60000); }
    QStringList linesStartingWith(const QString& tag) const
    {
        QStringList lines;
        for (const SyncProgress& event : events) {
            if (event.logMessage.startsWith(tag))
                lines.append(event.logMessage);
        }
        return lines;
    }

    QObject context;
    QSharedPointer<SyncRun> keep;
    QList<SyncProgress> events;
    bool ended = false;
};

// Builds a copy task by hand, without an analysis. The task states `size` and fileTime for the
// source, so callers write the file with those values first. The action can be changed afterwards
// by a case that needs another one.
SyncTaskPtr copyTask(const QString& id, const TreeFixture& source, const TreeFixture& target, qint64 size)
{
    auto task = std::make_shared<SyncTask>();
    task->taskId = id;
    task->sourceFullPath = source.path(id);
    task->targetFullPath = target.path(id);
    task->action = SyncAction::copyToTarget;
    task->fileSize = size;
    task->lastModifiedSourceUs = fileTime.toMSecsSinceEpoch() * 1000;
    // Comes last because it gets nothing but the task, so both full paths have to be set by then.
    // Files already in place on either side must have been written before copyTask is called.
    seenOnDisk(*task);
    return task;
}

// Extended attributes that the target's file system refuses, as FAT or a
// share would; reading works as the real ones do.
class AttributesRefusedOnTarget final : public ExtendedAttributes {
public:
    QList<QByteArray> names(const QString& path) override { return m_real.names(path); }
    QByteArray value(const QString& path, const QByteArray& name) override { return m_real.value(path, name); }
    QList<QByteArray> names(FileHandle& file) override { return m_real.names(file); }
    QByteArray value(FileHandle& file, const QByteArray& name) override { return m_real.value(file, name); }
    void set(FileHandle&, const QByteArray&, const QByteArray&) override { refuse(); }
    void remove(FileHandle&, const QByteArray&) override { refuse(); }
    // A made-up name, so the warning can be recognised by it.
    QString fileSystemName(FileHandle&) override { return QStringLiteral("fatprueba"); }

    int refusals = 0;

private:
    void refuse()
    {
        // Counted before the throw, so each refused call shows up whatever the caller does with
        // the exception. EOPNOTSUPP is what Linux reports for a file system without such
        // attributes.
        ++refusals;
        throw FileSystemError(QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)), QString(), EOPNOTSUPP);
    }
    ExtendedAttributes& m_real = systemExtendedAttributes();
};

}  // namespace

// The engine is shared by all cases, so init and cleanup surround each row: one installs a new
// scripted file system, the other takes it out again.
class CopyRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void attributeOnlyDifferencesAreSetInPlace_data();
    void attributeOnlyDifferencesAreSetInPlace();
    void aLinkInPlaceOfTheTargetIsNeverFollowed();
    void securityAttributesTravelWithTheOption_data();
    void securityAttributesTravelWithTheOption();
    void aTargetWithoutAttributesIsToldOncePerRun();
    void filesChangingWhileCopiedAreTriedAgain_data();
    void filesChangingWhileCopiedAreTriedAgain();

private:
    static SyncEngine& engine() { return SyncEngine::instance(); }
    ChangeAnalysis analyse(const TreeFixture& source, const TreeFixture& target, bool security,
                           const QStringList& partialPaths = {});

    std::unique_ptr<ScriptedFileSystem> m_fs;
};

void CopyRulesTest::init()
{
    // A new object for each row, so hooks set by one case cannot fire in the next.
    m_fs = std::make_unique<ScriptedFileSystem>();
    SyncEngine::Seams seams;
    seams.fileSystem = m_fs.get();
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    seams.pausePoll = std::chrono::milliseconds(10);
    // Keeps the rows with three retries short.
    seams.changingSourceRetryDelay = std::chrono::milliseconds(20);
    engine().setSeams(seams);
}

void CopyRulesTest::cleanup()
{
    // The engine holds only a plain pointer to m_fs, so the order counts: wait until no run is
    // active, put the default seams back, and only then destroy the object. Destroying it earlier
    // would leave the engine with a dangling pointer.
    QVERIFY(QTest::qWaitFor([] { return !engine().isBusy(); }, 30000));
    engine().setSeams({});
    m_fs.reset();
}

// Analyses without any snapshot rows. It goes through the real file system and not through m_fs,
// so its reads are not counted by the hooks of a case. An empty path list means the whole trees;
// otherwise only the named paths are compared.
ChangeAnalysis CopyRulesTest::analyse(const TreeFixture& source, const TreeFixture& target, bool security,
                                      const QStringList& partialPaths)
{
    AnalysisOptions options;
    options.copySecurityAttributes = security;
    const ChangeAnalyzer analyzer(systemFileSystem(), options);
    const AnalysisScope scope = partialPaths.isEmpty() ? AnalysisScope::wholeTrees() : AnalysisScope::paths(partialPaths);
    return analyzer.analyze(QList<FileSnapshot>{}, scope, source.root(), target.root());
}

void CopyRulesTest::attributeOnlyDifferencesAreSetInPlace_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("partial");
    // Both kinds of analysis combined with three kinds of change give six rows, since a partial
    // analysis has to find the same difference as a full one.
    for (const bool partial : {false, true}) {
        const char* kind = partial ? "partial" : "full";
        QTest::addRow("rights, %s analysis", kind) << QStringLiteral("rights") << partial;
        QTest::addRow("owner only, %s analysis", kind) << QStringLiteral("owner") << partial;
        QTest::addRow("group only, %s analysis", kind) << QStringLiteral("group") << partial;
    }
}

// Content and time in sync, the attributes not: one task of its own that
// sets them on the same file (same inode, same bytes), and then nothing.
void CopyRulesTest::attributeOnlyDifferencesAreSetInPlace()
{
    QFETCH(QString, change);
    QFETCH(bool, partial);
    // Without privileges the chown calls below would fail with EPERM, so those rows are skipped.
    // The row that changes rights runs for any user.
    if (change != QLatin1String("rights") && !ExtendedAttributes::processIsPrivileged())
        QSKIP("Only root may give a file another owner or group");

    TreeFixture source, target;
    const QString id = QStringLiteral("docs/plan.txt");
    source.writeFile(id, "the same bytes", fileTime);
    target.writeFile(id, "the same bytes", fileTime);
    // A second file that is equal on both sides. It is what gives the later check for exactly one
    // change its meaning.
    source.writeFile(QStringLiteral("docs/untouched.txt"), "x", fileTime);
    target.writeFile(QStringLiteral("docs/untouched.txt"), "x", fileTime);
    // Both sides get the same explicit mode, so the umask of whoever runs the test cannot add a
    // difference.
    for (const QString& relative : {id, QStringLiteral("docs/untouched.txt")}) {
        setPermissions(source.path(relative), 0640);
        setPermissions(target.path(relative), 0640);
    }
    // Rights are changed in the source, owner and group in the target; either way the target must
    // end up like the source. An id of -1 tells chown to leave that one as it is.
    if (change == QLatin1String("rights"))
        setPermissions(source.path(id), 0604);
    else if (change == QLatin1String("owner"))
        QCOMPARE(::chown(QFile::encodeName(target.path(id)).constData(), 4321, uid_t(-1)), 0);
    else
        QCOMPARE(::chown(QFile::encodeName(target.path(id)).constData(), uid_t(-1), 4321), 0);
    // Read after the change was made, so a later difference in the inode number can only come from
    // the run.
    const Inode before = inodeOf(target.path(id));

    // The partial list also names the untouched file, so it is examined and must still not be
    // reported.
    const QStringList paths = partial ? QStringList{id, QStringLiteral("docs/untouched.txt")} : QStringList{};
    const ChangeAnalysis analysis = analyse(source, target, false, paths);
    QCOMPARE(analysis.changes.size(), 1);
    const SyncTaskPtr task = analysis.changes.first();
    QCOMPARE(task->action, SyncAction::updateAttributes);
    QCOMPARE(task->taskId, id);
    // The content is in sync already: its snapshot row comes from there.
    QVERIFY(std::any_of(analysis.inSyncFiles.cbegin(), analysis.inSyncFiles.cend(),
                        [&id](const InSyncFile& file) { return file.relativePath == id; }));

    Run run(engine().executeSync(analysis.changes, testProfile()));
    QVERIFY(run.waitEnded());
    QCOMPARE(task->status, SyncStatus::completed);
    QCOMPARE(run.linesStartingWith(QStringLiteral("[ATTRIB - OK]")),
             QStringList{QStringLiteral("[ATTRIB - OK] Atributos actualizados: ") + id});
    QCOMPARE(run.events.last().currentFile, QStringLiteral("Finalizado"));

    const Inode wanted = inodeOf(source.path(id));
    const Inode after = inodeOf(target.path(id));
    // Writing a temporary and renaming it over the target would give a new inode number. The same
    // number shows that the attributes were set on the existing file.
    QCOMPARE(after.number, before.number);
    QCOMPARE(after.permissions, wanted.permissions);
    QCOMPARE(after.owner, wanted.owner);
    QCOMPARE(after.group, wanted.group);
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    // Changing mode or owner alters only the change time, so the modification time must still
    // match the source.
    QCOMPARE(modifiedUs(target.path(id)), modifiedUs(source.path(id)));
    // A second analysis must find nothing left to do; otherwise each run would set the same
    // attributes again.
    QVERIFY(analyse(source, target, false, paths).changes.isEmpty());
}

// A link planted where the target file was: its own target is never given
// the source's rights, and the run names the file it left alone.
void CopyRulesTest::aLinkInPlaceOfTheTargetIsNeverFollowed()
{
    TreeFixture source, target, elsewhere;
    source.writeFile(QStringLiteral("key.txt"), "k", fileTime);
    // 0666 against 0600 on the file behind the link: if the link were followed, the secret file's
    // mode would visibly change.
    setPermissions(source.path(QStringLiteral("key.txt")), 0666);
    elsewhere.writeFile(QStringLiteral("secret.txt"), "s", fileTime);
    setPermissions(elsewhere.path(QStringLiteral("secret.txt")), 0600);
    QVERIFY(QFile::link(elsewhere.path(QStringLiteral("secret.txt")), target.path(QStringLiteral("key.txt"))));

    // The function is called directly first, to see the exception itself. Within a run the same
    // refusal appears only as a skipped task and one log line, which the second half checks.
    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             updateAttributesInPlace(systemFileSystem(), source.path(QStringLiteral("key.txt")),
                                                     TargetPath{target.root(), QStringLiteral("key.txt")}, nullptr,
                                                     QStringLiteral("key.txt")));

    auto task = copyTask(QStringLiteral("key.txt"), source, target, 1);
    task->action = SyncAction::updateAttributes;
    Run run(engine().executeSync(SyncPlan{task}, testProfile()));
    QVERIFY(run.waitEnded());
    QCOMPARE(task->status, SyncStatus::skippedLocked);
    QCOMPARE(run.linesStartingWith(QStringLiteral("[ATTRIB - ERROR]")).size(), 1);
    QCOMPARE(inodeOf(elsewhere.path(QStringLiteral("secret.txt"))).permissions, mode_t(0600));
    // The link must also still be there: it was neither replaced nor removed.
    QVERIFY(QFileInfo(target.path(QStringLiteral("key.txt"))).isSymLink());
}

void CopyRulesTest::securityAttributesTravelWithTheOption_data()
{
    QTest::addColumn<bool>("option");
    QTest::newRow("option on") << true;
    QTest::newRow("option off") << false;
}

// A new file takes its source's ACL and user attribute (the option on) or
// neither (off); a later change of only attributes (one rewritten, the ACL
// removed) travels with the option, in place, and is no change without it.
void CopyRulesTest::securityAttributesTravelWithTheOption()
{
    QFETCH(bool, option);
    QString whyNot;
    const QString folder = folderWithAttributes(&whyNot);
    if (folder.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No file system here keeps ACLs and extended attributes: ") + whyNot));

    // Both trees lie in the folder that passed the probe, so neither side loses attributes because
    // of its file system.
    TreeFixture source(folder), target(folder);
    const QString id = QStringLiteral("shared/report.ods");
    source.writeFile(id, "report", fileTime);
    const QString sourceFile = source.path(id);
    QCOMPARE(setAttribute(sourceFile, "user.origin", "camera-3"), 0);
    QCOMPARE(setAttribute(sourceFile, "system.posix_acl_access", aclGranting(4242, 6)), 0);

    // The first member turns on copying of security attributes. The second, the retrying of files
    // that change, stays off here. The analysis gets the same option as the run, since with
    // different settings one would report what the other does not copy.
    const CopyRules rules{option, false};
    ChangeAnalysis first = analyse(source, target, option);
    QCOMPARE(first.changes.size(), 1);
    Run copying(engine().executeSync(first.changes, testProfile(), rules));
    QVERIFY(copying.waitEnded());
    QCOMPARE(first.changes.first()->status, SyncStatus::completed);
    const QString targetFile = target.path(id);
    QCOMPARE(attribute(targetFile, "user.origin"), option ? QByteArray("camera-3") : QByteArray());
    // Compared with the ACL as read back from the source and not with the bytes built above, so
    // only the copying is judged and not the form in which a file system returns the value.
    QCOMPARE(attribute(targetFile, "system.posix_acl_access"),
             option ? attribute(sourceFile, "system.posix_acl_access") : QByteArray());
    // Holds with and without the option. While an ACL with a mask is present, the group bits of
    // the mode show the mask, so the source reads 0664 although its group entry is 4; the target
    // takes that mode even when the ACL itself stays behind.
    QCOMPARE(inodeOf(targetFile).permissions, inodeOf(sourceFile).permissions);
    QVERIFY(analyse(source, target, option).changes.isEmpty());

    // Only attributes change in the source: one is rewritten, the ACL goes.
    QCOMPARE(setAttribute(sourceFile, "user.origin", "camera-4"), 0);
    // Removing the ACL leaves the mode bits as they are. Size, time and mode therefore still
    // agree, and an analysis without the option has nothing to report.
    QCOMPARE(::removexattr(QFile::encodeName(sourceFile).constData(), "system.posix_acl_access"), 0);
    const Inode before = inodeOf(targetFile);
    const ChangeAnalysis second = analyse(source, target, option);
    if (!option) {
        QVERIFY(second.changes.isEmpty());
        return;
    }
    QCOMPARE(second.changes.size(), 1);
    QCOMPARE(second.changes.first()->action, SyncAction::updateAttributes);
    Run updating(engine().executeSync(second.changes, testProfile(), rules));
    QVERIFY(updating.waitEnded());
    QCOMPARE(second.changes.first()->status, SyncStatus::completed);
    QCOMPARE(attribute(targetFile, "user.origin"), QByteArray("camera-4"));
    // A removal must travel too: it is not enough to write what the source has, what it no longer
    // has must go from the target.
    QCOMPARE(attribute(targetFile, "system.posix_acl_access"), QByteArray());
    QCOMPARE(inodeOf(targetFile).number, before.number);
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    QVERIFY(analyse(source, target, option).changes.isEmpty());
}

// Every file is copied all the same; the run says once which file system
// kept nothing, in its events and in the report.
void CopyRulesTest::aTargetWithoutAttributesIsToldOncePerRun()
{
    AttributesRefusedOnTarget refusing;
    // Starts from the seams that init installed and replaces one of them, so the scripted file
    // system and the short delays stay in force.
    SyncEngine::Seams seams = engine().seams();
    seams.extendedAttributes = &refusing;
    engine().setSeams(seams);

    QString whyNot;
    const QString folder = folderWithAttributes(&whyNot);
    if (folder.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No file system here keeps extended attributes: ") + whyNot));
    TreeFixture source(folder), target(folder);
    SyncPlan plan;
    // The last size is 10485761 bytes, one over 10 MiB, so that a large file is covered beside the
    // small ones.
    const QList<std::pair<QString, qint64>> files{
        {QStringLiteral("a.txt"), 10}, {QStringLiteral("b.txt"), 20}, {QStringLiteral("big.bin"), (10 << 20) + 1}};
    for (const auto& [id, size] : files) {
        source.writeSizedFile(id, size, int(size), fileTime);
        QCOMPARE(setAttribute(source.path(id), "user.tag", id.toUtf8()), 0);
        plan.append(copyTask(id, source, target, size));
    }
    source.writeFile(QStringLiteral("plain.txt"), "no attributes", fileTime);
    // The 13 bytes of a file without a user attribute; it is copied like the rest.
    plan.append(copyTask(QStringLiteral("plain.txt"), source, target, 13));

    Run run(engine().executeSync(plan, testProfile(), CopyRules{true, false}));
    QVERIFY(run.waitEnded());
    for (const SyncTaskPtr& task : std::as_const(plan))
        QCOMPARE(task->status, SyncStatus::completed);
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    // At least one refusal for each of the three tagged files. The number is a lower bound, since
    // one file may cause several calls. Against it stands the single warning checked next.
    QVERIFY(refusing.refusals >= 3);
    const QStringList warnings = run.linesStartingWith(QStringLiteral("[SYNC - WARNING]"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QLatin1String("(fatprueba)")), qPrintable(warnings.first()));
    QCOMPARE(run.events.last().currentFile, QStringLiteral("Finalizado"));

    SyncResult result{QStringLiteral("Fotos"), fileTime, fileTime, 4, 0, 0, {}};
    // The warnings are gathered from the tasks of the plan and not from the events, so the
    // comparison that follows shows that the report and the live log say the same, with the same
    // text.
    result.warnings = SyncResult::warningsOf(plan);
    QCOMPARE(result.warnings, warnings);
    QVERIFY(result.toLogString().contains(QStringLiteral("Aviso:         ") + warnings.first() + QLatin1Char('\n')));
}

void CopyRulesTest::filesChangingWhileCopiedAreTriedAgain_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("option");
    QTest::addColumn<int>("changes");  // how many tries see the source change; -1: every one
    QTest::addColumn<bool>("copied");
    QTest::addColumn<int>("tries");

    // The two sizes stand for the two ways of copying named in the rows; both must follow the same
    // rules for retries.
    for (const auto& [size, name] : {std::pair{qint64(9000), "worker"}, std::pair{qint64((10 << 20) + 5), "large"}}) {
        // Two changes spoil the first two tries and the third succeeds, hence 3. A source that
        // keeps changing uses up the first try and three more, hence 4. With the option off the
        // first change ends it after 1.
        QTest::addRow("%s, option on, settles after two changes", name) << size << true << 2 << true << 3;
        QTest::addRow("%s, option on, never settles", name) << size << true << -1 << false << 4;
        QTest::addRow("%s, option off, first change skips", name) << size << false << 1 << false << 1;
    }
}

// A source rewritten during each try: with the option it is tried up to
// three more times, and copied once it holds still; otherwise skipped as
// changing, leaving the target untouched.
void CopyRulesTest::filesChangingWhileCopiedAreTriedAgain()
{
    QFETCH(qint64, size);
    QFETCH(bool, option);
    QFETCH(int, changes);
    QFETCH(bool, copied);
    QFETCH(int, tries);

    TreeFixture source, target;
    const QString id = QStringLiteral("logs/moving.log");
    source.writeSizedFile(id, size, 7, fileTime);
    target.writeFile(id, "old version");
    // Called after both files are in place, since copyTask notes what is on disk. A target written
    // later would look like someone else's change.
    const SyncTaskPtr task = copyTask(id, source, target, size);
    task->action = SyncAction::updateInTarget;
    const QString sourceFile = source.path(id);

    // Atomic because the hooks run on the engine's threads while this function reads the totals.
    QAtomicInt opened = 0;
    QAtomicInt changesLeft = changes;
    // Each try opens the source once, so the number of opens is the number of tries. Opens of
    // other paths are not counted.
    m_fs->onOpenRead([&](const QString& path) {
        if (path == sourceFile)
            opened.fetchAndAddOrdered(1);
    });
    // After the first chunk of a try the file gets a new time, as a writer
    // would give it.
    m_fs->onTransfer(QStringLiteral("moving.log"), [&](int chunk) {
        // One change per try, after its first chunk. Starting from 2 the counter reaches 0 after
        // two tries and the source then holds still; starting from -1 it only moves further from
        // 0, so every try sees a change.
        if (chunk != 1 || changesLeft.loadAcquire() == 0)
            return;
        changesLeft.fetchAndSubOrdered(1);
        // The time depends on the number of the try: one second past fileTime in the first, two in
        // the second. With a constant time the second try would open the file with that time
        // already set, see no change and succeed too early. The bytes stay the same throughout.
        source.setModified(id, fileTime.addSecs(opened.loadAcquire()));
    });

    // Here the second member of the rules carries the option, and security attributes are off.
    Run run(engine().executeSync(SyncPlan{task}, testProfile(), CopyRules{false, option}));
    QVERIFY(run.waitEnded());
    QCOMPARE(opened.loadAcquire(), tries);
    QCOMPARE(task->status, copied ? SyncStatus::completed : SyncStatus::skippedLocked);
    if (copied) {
        QCOMPARE(readTree(target.root()), readTree(source.root()));
    } else {
        QCOMPARE(readTree(target.root()).value(id), QByteArray("old version"));
        // One line for the file, however many tries were made before giving up.
        QCOMPARE(run.linesStartingWith(QStringLiteral("[SKIP - File Locked]")).size(), 1);
    }
    // Checked for both outcomes: a try that was given up must also clear its temporary.
    QVERIFY(!hasTemporaryFiles(target.root()));
    QCOMPARE(run.events.last().currentFile, QStringLiteral("Finalizado"));
}

// As these tests use no widgets, a QCoreApplication is enough; applicationDirPath, one of the
// candidate folders above, needs that object to exist.
QTEST_GUILESS_MAIN(CopyRulesTest)
#include "tst_copy_rules.moc"
