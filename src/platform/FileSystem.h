#pragma once

#include <QByteArray>
#include <QString>

#include <QException>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// True for the system's answers that mean "someone else has the file": in
// use, locked, busy. Platform-specific codes; 0 is never one.
bool isFileInUseCode(int osCode);

// An error reported by the operating system for one file-system operation.
// Runs tell these apart from every other error: a file-system error skips the
// file ("skippedLocked"), anything else fails it.
class FileSystemError : public QException {
public:
    FileSystemError(QString message, QString path, int osCode = 0);

    const QString& message() const { return m_message; }
    const QString& path() const { return m_path; }
    int osCode() const { return m_osCode; }

    // The file was busy (locked or in use by another program, or changing
    // while it was read) rather than refused for good: the system's code
    // says so, or the error was built as such (markedInUse).
    bool isFileInUse() const { return m_inUse || isFileInUseCode(m_osCode); }
    FileSystemError markedInUse() const
    {
        FileSystemError copy(*this);
        copy.m_inUse = true;
        return copy;
    }

    // "FileSystemError: {message}, path = '{path}' (OS Error: {code})", the
    // parts that are empty left out.
    QString toString() const;

    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    FileSystemError* clone() const override { return new FileSystemError(*this); }

private:
    QString m_message;
    QString m_path;
    int m_osCode;
    bool m_inUse = false;
    QByteArray m_what;
};

enum class EntryKind { File, Directory, Other, Missing };

struct FileStatus {
    qint64 size = 0;
    qint64 modifiedUs = 0;  // microseconds since 1970-01-01 00:00 UTC
    quint32 permissions = 0;  // the platform's permission bits
    qint64 ownerId = -1;      // -1: not known on this platform
    qint64 groupId = -1;
};

// The answer of a status query. Without a status, osCode tells why: 0 when the
// system says there is no such entry or that it is not a regular file; the
// system's error code (and its text in `reason`) when the query itself failed
// (no access, input/output error). A failed query never means "gone".
struct StatusQuery {
    std::optional<FileStatus> status;
    int osCode = 0;
    QString reason;

    bool unreadable() const { return !status && osCode != 0; }
};

// How a folder listing ended. `missing`: the system says the folder does not
// exist. `unreadable`: it could not be opened, or the listing stopped part-way
// (the entries visited before the error were real); osCode and reason say why.
struct Listing {
    enum class Outcome { complete, missing, unreadable };
    Outcome outcome = Outcome::complete;
    int osCode = 0;
    QString reason;
};

// One entry handed to a directory visitor. status() queries the entry on
// demand (relative to the open directory, without following links), so a
// visitor that skips an entry pays nothing for it.
class DirectoryEntry {
public:
    virtual ~DirectoryEntry() = default;
    virtual const QString& name() const = 0;
    virtual EntryKind kind() const = 0;
    virtual StatusQuery status() const = 0;
    // False when the platform's name has no exact text form (bytes that are
    // not valid in the file-name encoding): name() then shows it with
    // replacement characters, and no path built from it reaches the entry.
    virtual bool nameIsExact() const { return true; }
};

// What is at a path, without following a link: its kind and, for a regular
// file, its status. A query that failed for another reason than "nothing is
// there" is `unreadable` (osCode and reason say why), never Missing.
struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    FileStatus file;  // for kind File only
    int osCode = 0;
    QString reason;

    bool unreadable() const { return osCode != 0; }
};

// What a copy carries over from its source besides the bytes, read from the
// open source file.
struct FileAttributes {
    qint64 size = 0;
    qint64 modifiedUs = 0;
    quint32 permissions = 0;  // the platform's permission bits
    qint64 ownerId = -1;      // -1: not known on this platform
    qint64 groupId = -1;
};

// A path inside a target tree: the job's target folder and the path below it
// (platform separators, no leading one; empty for the folder itself). Every
// write through a TargetPath opens the folders of `relative` one at a time,
// relative to their parent and never following a symbolic link, so nothing is
// ever written outside `root` or through a link.
struct TargetPath {
    QString root;
    QString relative;

    QString full() const;
    // The folder that holds this path (`relative` cut at its last separator).
    TargetPath parent() const;
    // The last component of `relative`.
    QString name() const;
};

// A folder of a target tree, reached once for several operations on its
// entries (a copy's temporary file, the rename over the target, the clean-up)
// instead of once per operation. The base form only remembers the path, so a
// file system that does not open folders keeps working through the
// TargetPath operations.
class TargetFolder {
public:
    explicit TargetFolder(TargetPath path) : m_path(std::move(path)) {}
    virtual ~TargetFolder() = default;
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    const TargetPath& path() const { return m_path; }
    // The path of the entry `name` of this folder.
    TargetPath entry(const QString& name) const;

private:
    TargetPath m_path;
};

// An open file. close() reports errors that a destructor would have to swallow.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The platform's descriptor of the open file; -1 when there is none.
    virtual int descriptor() const { return -1; }
    // The status the file had when it was opened, where the opening asked
    // for it anyway (to make sure it is a regular file): the caller is spared
    // a second query.
    virtual std::optional<FileAttributes> attributesAtOpen() const { return std::nullopt; }
};

// The one seam between the engine and the disk. The real implementation lives
// in the platform folder; tests wrap it to make chosen operations fail.
// Every operation that fails throws FileSystemError, except the queries, which
// answer "missing" / nullopt / false instead.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Lists the direct entries of the folder `relativeFolder` below `root`
    // (empty: the root itself), in the order the platform gives them. The
    // root is opened as given; each folder below it relative to its parent
    // without following links, so a folder swapped for a link during a scan
    // is not followed (it lists as unreadable).
    virtual Listing forEachEntry(const QString& root, const QString& relativeFolder,
                                 const std::function<void(const DirectoryEntry&)>& visit) = 0;

    // What is at the path. followLinks decides whether a symbolic link is
    // reported as its target or as Other.
    virtual EntryKind kindOf(const QString& path, bool followLinks) = 0;

    // Size and modification time of a regular file (links followed).
    virtual StatusQuery fileStatus(const QString& path) = 0;
    // The modification time of the folder at the path, no link followed;
    // nullopt when there is no folder there or the query fails. Asked for
    // the rare path that is a file on one side and a folder on the other.
    virtual std::optional<qint64> folderModifiedUs(const QString& path)
    {
        Q_UNUSED(path);
        return std::nullopt;
    }

    virtual std::unique_ptr<FileHandle> openForRead(const QString& path) = 0;
    // Opens the file `relative` below a tree's root held open by
    // openTargetRoot (a source tree's too) for reading, as it is now: no
    // link is followed at any component (a link there gives
    // linkOnPathError), the opening never waits (a pipe put in a file's
    // place does not hold the run), and anything but a regular file
    // (a pipe, socket or device) is refused before a byte is read. This base
    // form goes by the full path, for file systems that do not open folders.
    // `fullPath`, when given, is the file's full path, for messages.
    virtual std::unique_ptr<FileHandle> openForReadIn(TargetFolder& root, const QString& relative,
                                                      const QString& fullPath = QString())
    {
        return openForRead(fullPath.isEmpty() ? root.entry(relative).full() : fullPath);
    }
    // Whether the file's first bytes are in memory already, so that reading
    // it waits for no disk: true or false, or nullopt where the platform
    // cannot tell (or the file cannot be opened) without reading it.
    virtual std::optional<bool> isContentCached(const QString& path)
    {
        Q_UNUSED(path);
        return std::nullopt;
    }
    // Size, time and rights of an open file.
    virtual FileAttributes attributesOf(FileHandle& file) = 0;
    // Whether the files `relative` below two roots held open (openTargetRoot)
    // hold the same bytes. Both are read side by side, each into one half of
    // `buffer` (whose size sets the chunk), and the reading stops at the
    // first difference, so memory stays bounded whatever their size. Each is
    // reached from its root without following a symbolic link on the way,
    // and anything but a regular file in its place is refused without being
    // read: a pipe put there must not hold the caller. A comparison of many
    // files opens each root once. Throws FileSystemError, with the path of
    // the file that could not be opened or read and the system's reason; a
    // file that cannot be read is never taken for equal. This base form
    // cannot read files and refuses every comparison.
    virtual bool contentEqual(TargetFolder& firstRoot, TargetFolder& secondRoot, const QString& relative,
                              QByteArray& buffer)
    {
        Q_UNUSED(secondRoot);
        Q_UNUSED(buffer);
        throw FileSystemError(QStringLiteral("No se puede comparar el contenido en este sistema de archivos"),
                              firstRoot.entry(relative).full());
    }
    // Creates a copy's temporary file. It is created with no permission bits
    // at all until applyAttributes gives it the source's: that is the mark
    // by which a later run knows a leftover "*.corvanetmp" as one of its own
    // (isOwnTemporary). A file already there under that name is replaced
    // only when it bears that mark; a person's file of that name is refused
    // (temporaryNameTakenError) and stays as it is.
    virtual std::unique_ptr<FileHandle> openForWrite(const TargetPath& path) = 0;
    // Gives an open file the permission bits of `attributes`, its owner and
    // group where the process may set them, and, when given, the
    // modification time.
    virtual void applyAttributes(FileHandle& file, const FileAttributes& attributes,
                                 std::optional<qint64> modifiedMsSinceEpoch) = 0;

    // Moves up to maxBytes from `from` to `to` and returns the number moved,
    // 0 at the end of `from`. Uses the kernel's in-place copy where the
    // platform has one, `buffer` (at least maxBytes long) otherwise.
    virtual qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer,
                                 qint64 maxBytes) = 0;

    // Renames `from` to `to`, replacing an existing `to` in one atomic step.
    virtual void replaceFile(const TargetPath& from, const TargetPath& to) = 0;
    // Removes one file, or one symbolic link itself (never its target).
    virtual void removeFile(const TargetPath& path) = 0;

    // The same operations on the entries of one folder, which is reached
    // (never through a link) when it is opened and not again. A folder that
    // is missing or unreadable throws here.
    virtual std::unique_ptr<TargetFolder> openTargetFolder(const TargetPath& folder)
    {
        return std::make_unique<TargetFolder>(folder);
    }
    // A target tree's root, held open by a copy worker across many files so
    // that each copy opens only the folder it writes in. A root swapped for
    // something else while it is held is not followed: the copies still go
    // into the folder that was opened.
    virtual std::unique_ptr<TargetFolder> openTargetRoot(const QString& root)
    {
        return std::make_unique<TargetFolder>(TargetPath{root, QString()});
    }
    // The folder `relative` below a root from openTargetRoot, reached as
    // openTargetFolder reaches it.
    virtual std::unique_ptr<TargetFolder> openTargetFolderIn(TargetFolder& root, const QString& relative)
    {
        return openTargetFolder(TargetPath{root.path().root, relative});
    }
    virtual std::unique_ptr<FileHandle> openForWriteIn(TargetFolder& folder, const QString& name)
    {
        return openForWrite(folder.entry(name));
    }
    virtual void replaceFileIn(TargetFolder& folder, const QString& fromName, const QString& toName)
    {
        replaceFile(folder.entry(fromName), folder.entry(toName));
    }
    virtual void removeFileIn(TargetFolder& folder, const QString& name) { removeFile(folder.entry(name)); }
    // The file `name` of the folder, opened only to change its attributes
    // in place (applyAttributes without a time, ExtendedAttributes): its
    // bytes can be neither read nor written through it, so it opens whatever
    // its rights. A symbolic link (or anything but a regular file) in its
    // place is refused with linkOnPathError, never followed.
    virtual std::unique_ptr<FileHandle> openForAttributesIn(TargetFolder& folder, const QString& name)
    {
        throw FileSystemError(QStringLiteral("No se pueden cambiar los atributos en este sistema de archivos"),
                              folder.entry(name).full());
    }
    // What the entry `name` of the folder is, a symbolic link reported as
    // Other.
    virtual EntryKind kindOfIn(TargetFolder& folder, const QString& name)
    {
        return kindOf(folder.entry(name).full(), false);
    }
    // What the entry `name` of the folder is now, a link reported as Other
    // and never followed, with a regular file's size and time. This base
    // form asks twice.
    virtual EntryStatus statusIn(TargetFolder& folder, const QString& name)
    {
        EntryStatus entry;
        entry.kind = kindOfIn(folder, name);
        if (entry.kind != EntryKind::File)
            return entry;
        const StatusQuery query = fileStatus(folder.entry(name).full());
        if (query.status)
            entry.file = *query.status;
        else if (query.unreadable()) {
            entry.osCode = query.osCode;
            entry.reason = query.reason;
        } else
            entry.kind = EntryKind::Missing;
        return entry;
    }
    // Exchanges the two entries' names in one atomic step (both must
    // exist): false, and nothing changed, where the file system cannot do
    // that, and the caller then goes without.
    virtual bool exchangeIn(TargetFolder& folder, const QString& firstName, const QString& secondName)
    {
        Q_UNUSED(folder);
        Q_UNUSED(firstName);
        Q_UNUSED(secondName);
        return false;
    }
    // Renames `fromName` to `toName` only if nothing has that name: false,
    // and nothing renamed, when the name is taken. This base form asks first
    // and renames after; the platform's does both in one step.
    virtual bool renameToFreeNameIn(TargetFolder& folder, const QString& fromName, const QString& toName)
    {
        if (kindOfIn(folder, toName) != EntryKind::Missing)
            return false;
        replaceFileIn(folder, fromName, toName);
        return true;
    }

    // Removes a directory and everything below it. Symbolic links met on the
    // way are removed as links; nothing outside the directory is touched.
    virtual void removeTree(const TargetPath& path) = 0;
    // Removes a folder only if it is empty; false when it is not empty or
    // not there.
    virtual bool removeEmptyFolder(const TargetPath& path) = 0;
    // Creates the folder and the missing folders above it, the root included.
    virtual void createFolders(const TargetPath& folder) = 0;
    // For folders outside any target tree (the program's own data folder):
    // creates the folder with all missing parents, links followed.
    virtual void createDirectories(const QString& path) = 0;
};

// The error of a write refused because its path runs through a link.
FileSystemError linkOnPathError(const QString& linkPath);

// Whether a "*.corvanetmp" file is a copy's temporary file that a run left
// behind (it still has the no-rights mark openForWrite gives it) rather than
// a person's file that merely has such a name.
bool isOwnTemporary(const FileStatus& status);

// The error of a copy whose temporary file's name is taken by a file the
// program did not make.
FileSystemError temporaryNameTakenError(const QString& path);

// The platform's real file system; lives for the whole process.
FileSystem& systemFileSystem();

}  // namespace corvane
