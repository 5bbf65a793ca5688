// The program's own files (report log, diagnostic log, autostart entry,
// store, desktop lock, run lock) on real temporary user folders: a link put
// where one of them belongs is never written through, and they are created
// readable by their owner only.

#include "engine/DiagnosticLog.h"
#include "engine/SyncLogger.h"
#include "platform/JobLock.h"
#include "platform/OwnFile.h"
#include "platform/SingleInstance.h"
#include "platform/linux/XdgSessionAutostart.h"
#include "store/JobStore.h"
#include "support/UserFolders.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace corvane;
using corvane::test::UserFolders;

namespace {

enum class OwnFileKind { reportLog, diagnosticLog, autostartEntry, store, desktopLock, runLock };

}  // namespace

// Has to stand outside every namespace, which is why the unnamed one is closed before it and
// opened again after. It lets the kinds be used as a data column.
Q_DECLARE_METATYPE(OwnFileKind)

namespace {

// Must name the same file that writeOwnFile() writes for the kind, down to job 7 of the run lock:
// the tests prepare this path and look at it afterwards.
QString pathOf(OwnFileKind kind, const UserFolders& folders)
{
    switch (kind) {
    case OwnFileKind::reportLog: return folders.reportLog();
    case OwnFileKind::diagnosticLog: return folders.diagnosticLog();
    case OwnFileKind::autostartEntry:
        return platform::XdgSessionAutostart(QStringLiteral("/usr/bin/corvane")).filePath();
    case OwnFileKind::store: return folders.dataFolder() + QStringLiteral("/corvane.sqlite");
    case OwnFileKind::desktopLock: return platform::SingleInstance::lockPath(folders.dataFolder());
    case OwnFileKind::runLock: return platform::JobLock::filePath(folders.dataFolder(), 7);
    }
    // Reached only by a value outside the enum. As the switch has no default, the compiler can
    // warn about a new kind that is missing here.
    return {};
}

// Has the program write the file as it does in use; the error it reports
// (the diagnostic log reports none by design).
QString writeOwnFile(OwnFileKind kind, const UserFolders& folders)
{
    switch (kind) {
    case OwnFileKind::reportLog: {
        const QDateTime now = QDateTime::currentDateTime();
        // Writing the report is a coroutine; waitFor runs the event loop until it has ended and
        // gives its error.
        return QCoro::waitFor(SyncLogger::writeSyncResult(SyncResult{QStringLiteral("j"), now, now, 1, 0, 1, {}}));
    }
    case OwnFileKind::diagnosticLog:
        DiagnosticLog::appendLine(folders.diagnosticLog(), QStringLiteral("línea"));
        // The tests look at the file as soon as this function returns, so the line must be out by
        // then.
        DiagnosticLog::flush();
        return {};
    case OwnFileKind::autostartEntry:
        return platform::XdgSessionAutostart(QStringLiteral("/usr/bin/corvane")).write(true).error;
    case OwnFileKind::store: {
        JobStore store([dir = folders.dataFolder()] { return dir; });
        try {
            // The jobs themselves do not matter; the call makes the store use its file. It reports
            // failure by throwing, which is turned into text here like the errors of the others.
            store.getAllJobs();
            return {};
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
    }
    case OwnFileKind::desktopLock: {
        platform::SingleInstance instance(folders.dataFolder());
        return instance.claim(false).error;
    }
    case OwnFileKind::runLock: return platform::JobLock::tryAcquire(folders.dataFolder(), 7).error;
    }
    return {};
}

// Asks about the entry itself and does not follow a link, so a link in the file's place cannot
// pass with its target's mode. The mask drops the file type: 0100600 becomes 0600. -1, for a
// missing file, equals no mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A file that cannot be opened reads as empty, which fails against the expected text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same six rows for all tests. With `withFolder` they carry a second value, telling whether
// the file's folder is the program's own; a row must fill exactly the columns that were added.
void addKinds(bool withFolder)
{
    QTest::addColumn<OwnFileKind>("kind");
    if (withFolder)
        QTest::addColumn<bool>("ownFolder");
    const auto row = [withFolder](const char* name, OwnFileKind kind, bool ownFolder) {
        auto& data = QTest::newRow(name) << kind;
        if (withFolder)
            data << ownFolder;
    };
    row("report log", OwnFileKind::reportLog, true);
    // The desktop is the person's folder: created when missing, as it was.
    row("diagnostic log", OwnFileKind::diagnosticLog, false);
    row("autostart entry", OwnFileKind::autostartEntry, true);
    row("store", OwnFileKind::store, true);
    row("desktop lock", OwnFileKind::desktopLock, true);
    row("run lock", OwnFileKind::runLock, true);
}

// The mode of a folder made without asking for one.
int usualFolderMode()
{
    // The mask can only be read by setting it, and it holds for the whole process, so it is put
    // back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0755.
    return int(0777 & ~mask);
}

}  // namespace

// Each test puts every kind of file into one state before the program writes it: a link in its
// place, nothing at all, or an existing file with too wide a mode.
class TestOwnFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLinkWhereTheFileBelongsIsRefused_data() { addKinds(false); }
    void aLinkWhereTheFileBelongsIsRefused()
    {
        QFETCH(OwnFileKind, kind);
        const UserFolders folders;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("contenido ajeno\n");
        }
        // 0644, set outright because the mode at creation depends on the umask. The program gives
        // its own files 0600, so a change of mode made through the link would show on the victim
        // as well.
        QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const QString path = pathOf(kind, folders);
        // The program has not run yet in these folders, so the link's folder must be made here.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile::link(victim, path));

        const QString error = writeOwnFile(kind, folders);

        QCOMPARE(readFile(victim), QByteArray("contenido ajeno\n"));
        QCOMPARE(modeOf(victim), 0644);
        // The link has to stay as it was, neither removed nor replaced by a new file.
        QVERIFY(QFileInfo(path).isSymLink());
        // The diagnostic log returns no error to look at; for it, the untouched victim and link
        // are the whole check.
        if (kind != OwnFileKind::diagnosticLog)
            QVERIFY2(error.contains(platform::OwnFile::linkRefusal()), qPrintable(error));
    }

    void filesAreCreatedForTheirOwnerOnly_data() { addKinds(true); }
    void filesAreCreatedForTheirOwnerOnly()
    {
        QFETCH(OwnFileKind, kind);
        QFETCH(bool, ownFolder);
        const UserFolders folders;
        const QString path = pathOf(kind, folders);
        const QString folder = QFileInfo(path).absolutePath();
        // The modes below say something about the program only if it made the folder itself.
        QVERIFY(!QFileInfo::exists(folder));

        const QString error = writeOwnFile(kind, folders);

        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(modeOf(path), 0600);
        // The folders above the program's own (Documents, ~/.config, the
        // desktop) are the person's: made with the usual mode.
        if (ownFolder) {
            QCOMPARE(modeOf(folder), 0700);
            // Only the last folder is private; the one above it gets what any new folder gets,
            // 0755 with a umask of 022.
            QCOMPARE(modeOf(QFileInfo(folder).absolutePath()), usualFolderMode());
        } else {
            QCOMPARE(modeOf(folder), usualFolderMode());
        }
    }

    // A file an older version left readable by all becomes private at its
    // next use; what it held stays.
    void aWiderFileOfOursIsNarrowed_data() { addKinds(false); }
    void aWiderFileOfOursIsNarrowed()
    {
        QFETCH(OwnFileKind, kind);
        const UserFolders folders;
        const QString path = pathOf(kind, folders);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile file(path);
            // Opening is enough to create the file. It stays empty, which SQLite takes for a new
            // database.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // 0646, set after creation because a usual umask would have taken the others' right to
        // write away.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther | QFile::WriteOther));

        const QString error = writeOwnFile(kind, folders);

        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(modeOf(path), 0600);
    }
};

QTEST_GUILESS_MAIN(TestOwnFiles)
#include "tst_own_files.moc"
