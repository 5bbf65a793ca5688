#include "platform/posix/PosixFileSystem.h"

#include "platform/SystemPaths.h"
#include "platform/Utf8Text.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace corvane {

namespace {

QString systemMessage(int code)
{
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not be `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

[[noreturn]] void throwErrno(const QString& path, int code = errno)
{
    throw FileSystemError(systemMessage(code), path, code);
}

qint64 mtimeUs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    return EntryKind::Other;
}

// The answer of a stat call: a regular file's status, "missing" when the
// system says there is no such entry (or not a regular file there), or the
// error of a query that failed.
StatusQuery statusQuery(int rc, const struct stat& st)
{
    if (rc != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return {};
        return StatusQuery{std::nullopt, code, systemMessage(code)};
    }
    if (!S_ISREG(st.st_mode))
        return {};
    return StatusQuery{FileStatus{qint64(st.st_size), mtimeUs(st), quint32(st.st_mode & 07777), qint64(st.st_uid),
                                  qint64(st.st_gid)},
                       0, {}};
}

class PosixEntry final : public DirectoryEntry {
public:
    PosixEntry(int dirFd, const char* rawName, QString name, EntryKind kind)
        : m_dirFd(dirFd), m_rawName(rawName), m_name(std::move(name)), m_kind(kind) {}
    const QString& name() const override { return m_name; }
    EntryKind kind() const override { return m_kind; }
    StatusQuery status() const override
    {
        struct stat st;
        const int rc = ::fstatat(m_dirFd, m_rawName, &st, AT_SYMLINK_NOFOLLOW);
        return statusQuery(rc, st);
    }
    bool nameIsExact() const override
    {
        // Bytes that are not valid UTF-8 decode to replacement characters;
        // only then can the round trip differ.
        return !m_name.contains(QChar::ReplacementCharacter) || QFile::encodeName(m_name) == m_rawName;
    }

private:
    int m_dirFd;
    const char* m_rawName;
    QString m_name;
    EntryKind m_kind;
};

// Closes a descriptor at the end of a scope.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The components of a relative path, platform separators.
QList<QByteArray> componentsOf(const QString& relative)
{
    QList<QByteArray> parts;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(QFile::encodeName(part));
    return parts;
}

// Opens the folder made of `parts` below the open folder `fd` in one call,
// with the kernel refusing any link on the way and any step out of `fd`:
// the same promise as the walk below, in one system call instead of two per
// level. -1 when the kernel cannot (too old, or the path is not there, not a
// folder, or runs through a link); the walk then finds out what is wrong and
// says so, or creates what is missing.
int openBeneathInOneStep(int fd, const QList<QByteArray>& parts)
{
#if defined(__linux__) && defined(SYS_openat2)
    if (parts.isEmpty())
        return -1;
    QByteArray path;
    for (const QByteArray& part : parts) {
        if (part == "." || part == "..")
            return -1;
        if (!path.isEmpty())
            path += '/';
        path += part;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long opened;
    do {
        opened = ::syscall(SYS_openat2, fd, path.constData(), &how, sizeof how);
    } while (opened < 0 && (errno == EINTR || errno == EAGAIN));
    return opened < 0 ? -1 : int(opened);
#else
    Q_UNUSED(fd);
    Q_UNUSED(parts);
    return -1;
#endif
}

// Opens the folder `relative` below the open folder `rootFd` (which stays
// open and is the caller's), one component at a time relative to its parent
// and never following a link. `root` names the folder in messages. With
// `create`, missing folders are created. Throws FileSystemError; a component
// that is a link gives linkOnPathError.
int openFolderBelowOpenRoot(int rootFd, const QString& root, const QString& relative, bool create)
{
    const QList<QByteArray> parts = componentsOf(relative);
    if (parts.isEmpty()) {
        const int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throwErrno(root);
        return fd;
    }
    if (const int below = openBeneathInOneStep(rootFd, parts); below >= 0)
        return below;
    int fd = rootFd;
    const auto closeWalked = [&fd, rootFd] {
        if (fd != rootFd)
            ::close(fd);
    };
    QString walked = root;
    for (const QByteArray& part : parts) {
        walked = walked + QLatin1Char('/') + QFile::decodeName(part);
        if (part == "." || part == "..") {
            closeWalked();
            throw FileSystemError(QStringLiteral("Ruta relativa no válida"), walked);
        }
        int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, part.constData(), 0777) != 0 && errno != EEXIST) {
                const int code = errno;
                closeWalked();
                throwErrno(walked, code);
            }
            next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int code = errno;
            struct stat st;
            const bool isLink = ::fstatat(fd, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            closeWalked();
            if (isLink)
                throw linkOnPathError(walked);
            throwErrno(walked, code);
        }
        closeWalked();
        fd = next;
    }
    return fd;
}

// Opens a target root as given (the user's folder may well be reached
// through a link); with `create`, a missing root is created.
int openTargetRootFd(const QString& root, bool create)
{
    const QByteArray encodedRoot = QFile::encodeName(root);
    int fd = ::open(encodedRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        systemFileSystem().createDirectories(root);
        fd = ::open(encodedRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        throwErrno(root);
    return fd;
}

// Opens the folder `relative` below `root`; see openFolderBelowOpenRoot.
int openFolderBelow(const QString& root, const QString& relative, bool create)
{
    const int rootFd = openTargetRootFd(root, create);
    const FdCloser closer{rootFd};
    return openFolderBelowOpenRoot(rootFd, root, relative, create);
}

// The open parent folder of a target path and the path's own name.
struct ParentAndName {
    int parentFd;
    QByteArray name;
};

ParentAndName openParentOf(const TargetPath& path)
{
    const QByteArray name = QFile::encodeName(path.name());
    if (name.isEmpty() || name == "." || name == "..")
        throw FileSystemError(QStringLiteral("Ruta relativa no válida"), path.full());
    return ParentAndName{openFolderBelow(path.root, path.parent().relative, false), name};
}

class PosixFile final : public FileHandle {
public:
    PosixFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void close() override
    {
        if (m_fd < 0)
            return;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throwErrno(m_path);
    }
    bool isOpen() const override { return m_fd >= 0; }
    int descriptor() const override { return m_fd; }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    // Cleared once the kernel refuses copy_file_range for this pair of files.
    bool kernelCopy = true;
    bool movedAny = false;
    bool advisedSequential = false;
    // Opened with O_PATH: only the *at() calls with an empty path and the
    // descriptor's /proc name reach the file.
    bool pathOnly = false;
    std::optional<FileAttributes> atOpen;
    std::optional<FileAttributes> attributesAtOpen() const override { return atOpen; }

private:
    int m_fd;
    QString m_path;
};

// A target folder held open by its descriptor.
class PosixTargetFolder final : public TargetFolder {
public:
    PosixTargetFolder(TargetPath path, int fd)
        : TargetFolder(std::move(path)), m_fd(fd), m_fullPath(this->path().full())
    {
    }
    ~PosixTargetFolder() override { ::close(m_fd); }
    int fd() const { return m_fd; }
    // The full path of an entry, for the messages of the file opened there:
    // the folder's own part is joined once, not for every file.
    QString fullPathOf(const QString& name) const { return platform::joinPath(m_fullPath, name); }

private:
    int m_fd;
    QString m_fullPath;
};

PosixTargetFolder& posixFolder(TargetFolder& folder)
{
    auto* open = dynamic_cast<PosixTargetFolder*>(&folder);
    if (!open)
        throw FileSystemError(QStringLiteral("target folder is not open"), folder.path().full());
    return *open;
}

// The name of an entry of an open folder, whose full path is only built
// for a message: a run deletes thousands of entries per second this way.
QByteArray entryName(const QString& name, const TargetFolder& folder)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (encoded.isEmpty() || encoded == "." || encoded == ".." || encoded.contains('/'))
        throw FileSystemError(QStringLiteral("Ruta relativa no válida"), folder.entry(name).full());
    return encoded;
}

// Creates the temporary file `name` in the open folder, with no rights at
// all (the mark of the program's own temporary files, isOwnTemporary). A
// leftover of an earlier copy is replaced; any other file of that name stays.
std::unique_ptr<FileHandle> openForWriteAt(int parentFd, const QByteArray& name, const QString& path)
{
    // O_NOFOLLOW: a link planted at the temporary path must not redirect the
    // write to a file outside the target tree. O_EXCL: a person's file that
    // happens to have this name is never truncated. No rights until the
    // source's are applied, so the file is never readable by more people
    // than the source; the descriptor of a file just created is writable
    // whatever its mode.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(parentFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0)
            return std::make_unique<PosixFile>(fd, path);
        const int code = errno;
        if (code == ELOOP)
            throw linkOnPathError(path);
        if (code != EEXIST || attempt > 0)
            throwErrno(path, code);
        struct stat st;
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throwErrno(path);
        }
        if (S_ISLNK(st.st_mode))
            throw linkOnPathError(path);
        if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0)
            throw temporaryNameTakenError(path);
        if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT)
            throwErrno(path);
    }
}

// A file that fills a whole chunk is read on to its end: the kernel may then
// read ahead further. Most files of a tree fit in one chunk and are spared
// the call.
void adviseSequentialAfterFullChunk(PosixFile& file, qint64 moved, qint64 chunk)
{
    if (file.advisedSequential || moved < chunk)
        return;
    file.advisedSequential = true;
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

PosixFile& posixFile(FileHandle& handle, const char* role)
{
    auto* file = dynamic_cast<PosixFile*>(&handle);
    if (!file || !file->isOpen())
        throw FileSystemError(QStringLiteral("%1 file is not open").arg(QLatin1String(role)), {});
    return *file;
}

// The reader of a descriptor just opened, once it is known to be a regular
// file: a pipe, socket or device is closed unread.
std::unique_ptr<FileHandle> checkedReader(int fd, const QString& path)
{
    auto file = std::make_unique<PosixFile>(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throwErrno(path);
    if (!S_ISREG(st.st_mode))
        throw FileSystemError(QStringLiteral("No es un archivo normal (tubería, socket o dispositivo); no se lee"),
                              path);
    file->atOpen = FileAttributes{qint64(st.st_size), mtimeUs(st), quint32(st.st_mode & 07777), qint64(st.st_uid),
                                  qint64(st.st_gid)};
    return file;
}

bool removeTreeAt(int parentFd, const char* name, const QString& path);

// Empties the directory open as dirFd, never following links.
bool removeContents(int dirFd, const QString& path)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        throwErrno(path);
    }
    struct DirCloser {
        DIR* d;
        ~DirCloser() { ::closedir(d); }
    } closer{dir};
    // Collect first: unlinking while reading the same stream may skip entries.
    QList<QByteArray> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.append(QByteArray(entry->d_name));
    }
    for (const QByteArray& name : names)
        removeTreeAt(::dirfd(dir), name.constData(), path + QLatin1Char('/') + QFile::decodeName(name));
    return true;
}

bool removeTreeAt(int parentFd, const char* name, const QString& path)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        throwErrno(path);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT)
            throwErrno(path);
        return true;
    }
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno(path);
    removeContents(fd, path);
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        throwErrno(path);
    return true;
}

}  // namespace

bool isFileInUseCode(int osCode)
{
    // EAGAIN (the same value as EWOULDBLOCK here) is what a refused lock
    // says; ETXTBSY a program that is running.
    return osCode == EBUSY || osCode == ETXTBSY || osCode == EAGAIN;
}

Listing PosixFileSystem::forEachEntry(const QString& root, const QString& relativeFolder,
                                      const std::function<void(const DirectoryEntry&)>& visit)
{
    int fd = -1;
    try {
        fd = openFolderBelow(root, relativeFolder, false);
    } catch (const FileSystemError& error) {
        // Only the system's word that the folder is not there makes it
        // missing; a link in its place or no access is a folder not read.
        if (error.osCode() == ENOENT || (relativeFolder.isEmpty() && error.osCode() == ENOTDIR))
            return Listing{Listing::Outcome::missing, error.osCode(), error.message()};
        return Listing{Listing::Outcome::unreadable, error.osCode() != 0 ? error.osCode() : ELOOP, error.message()};
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return Listing{Listing::Outcome::unreadable, code, systemMessage(code)};
    }
    for (;;) {
        // readdir reports an error only through errno, with the same null
        // as the end of the list.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                return Listing{Listing::Outcome::unreadable, code, systemMessage(code)};
            return Listing{};
        }
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        EntryKind kind;
        switch (entry->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Directory; break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;  // vanished while listing
                // Unknown and not statable: the visitor's own status query
                // reports the error instead of the entry vanishing in silence.
                kind = EntryKind::File;
                break;
            }
            kind = kindOfMode(st.st_mode);
            break;
        }
        default: kind = EntryKind::Other; break;
        }
        // Qt's local 8-bit form is UTF-8 on this platform: the same text as
        // QFile::decodeName, a replacement character per invalid byte
        // included, with plain ASCII names (nearly all) a word at a time.
        visit(PosixEntry(fd, raw, utf8::decode(QByteArrayView(raw)), kind));
    }
}

EntryKind PosixFileSystem::kindOf(const QString& path, bool followLinks)
{
    struct stat st;
    const QByteArray encoded = QFile::encodeName(path);
    const int rc = followLinks ? ::stat(encoded.constData(), &st) : ::lstat(encoded.constData(), &st);
    if (rc != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

StatusQuery PosixFileSystem::fileStatus(const QString& path)
{
    struct stat st;
    const int rc = ::stat(QFile::encodeName(path).constData(), &st);
    return statusQuery(rc, st);
}

std::optional<qint64> PosixFileSystem::folderModifiedUs(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return mtimeUs(st);
}

std::unique_ptr<FileHandle> PosixFileSystem::openForRead(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throwErrno(path);
    return checkedReader(fd, path);
}

std::unique_ptr<FileHandle> PosixFileSystem::openForReadIn(TargetFolder& root, const QString& relative,
                                                           const QString& fullPath)
{
    const PosixTargetFolder& open = posixFolder(root);
    const QString path = fullPath.isEmpty() ? open.fullPathOf(relative) : fullPath;
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        throw FileSystemError(QStringLiteral("Ruta relativa no válida"), path);
    // Never waits: a pipe opened for reading with nobody writing would hold
    // the worker (and a cancel) for ever. A regular file reads the same.
    constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const QByteArray encoded = QFile::encodeName(relative);
    do {
        fd = int(::syscall(SYS_openat2, open.fd(), encoded.constData(), &how, sizeof how));
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd < 0 && errno != ENOSYS && errno != ELOOP && errno != EXDEV)
        throwErrno(path);
#endif
    if (fd < 0) {
        // No openat2, or a link (or a step out of the root) on the way: the
        // walk tells which, and refuses a link by name.
        const QList<QByteArray> parts = componentsOf(relative);
        if (parts.isEmpty())
            throw FileSystemError(QStringLiteral("Ruta relativa no válida"), path);
        const int folderFd = parts.size() == 1
            ? ::fcntl(open.fd(), F_DUPFD_CLOEXEC, 0)
            : openFolderBelowOpenRoot(open.fd(), root.path().root,
                                      relative.left(relative.lastIndexOf(QLatin1Char('/'))), false);
        if (folderFd < 0)
            throwErrno(path);
        const FdCloser closeFolder{folderFd};
        fd = ::openat(folderFd, parts.last().constData(), readFlags);
        if (fd < 0) {
            const int code = errno;
            struct stat st;
            if (code == ELOOP
                || (::fstatat(folderFd, parts.last().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISLNK(st.st_mode)))
                throw linkOnPathError(path);
            throwErrno(path, code);
        }
    }
    return checkedReader(fd, path);
}

std::optional<bool> PosixFileSystem::isContentCached(const QString& path)
{
#if defined(RWF_NOWAIT)
    // Non-blocking, so that a pipe put in the file's place does not hold the
    // caller; no link followed, it is not the file that was listed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    const FdCloser closer{fd};
    char byte = 0;
    iovec slice{&byte, 1};
    // RWF_NOWAIT reads only what needs no wait for the disk.
    if (::preadv2(fd, &slice, 1, 0, RWF_NOWAIT) >= 0)
        return true;
    if (errno == EAGAIN)
        return false;
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

FileAttributes PosixFileSystem::attributesOf(FileHandle& handle)
{
    PosixFile& file = posixFile(handle, "source");
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        throwErrno(file.path());
    return FileAttributes{qint64(st.st_size), mtimeUs(st), quint32(st.st_mode & 07777), qint64(st.st_uid),
                          qint64(st.st_gid)};
}

std::unique_ptr<FileHandle> PosixFileSystem::openForWrite(const TargetPath& path)
{
    const ParentAndName at = openParentOf(path);
    const FdCloser parent{at.parentFd};
    return openForWriteAt(at.parentFd, at.name, path.full());
}

std::unique_ptr<TargetFolder> PosixFileSystem::openTargetFolder(const TargetPath& folder)
{
    return std::make_unique<PosixTargetFolder>(folder, openFolderBelow(folder.root, folder.relative, false));
}

std::unique_ptr<TargetFolder> PosixFileSystem::openTargetRoot(const QString& root)
{
    return std::make_unique<PosixTargetFolder>(TargetPath{root, QString()}, openTargetRootFd(root, false));
}

std::unique_ptr<TargetFolder> PosixFileSystem::openTargetFolderIn(TargetFolder& root, const QString& relative)
{
    const QString& rootPath = root.path().root;
    return std::make_unique<PosixTargetFolder>(TargetPath{rootPath, relative},
                                               openFolderBelowOpenRoot(posixFolder(root).fd(), rootPath, relative, false));
}

std::unique_ptr<FileHandle> PosixFileSystem::openForWriteIn(TargetFolder& folder, const QString& name)
{
    const PosixTargetFolder& open = posixFolder(folder);
    return openForWriteAt(open.fd(), entryName(name, folder), open.fullPathOf(name));
}

void PosixFileSystem::replaceFileIn(TargetFolder& folder, const QString& fromName, const QString& toName)
{
    const int fd = posixFolder(folder).fd();
    if (::renameat(fd, entryName(fromName, folder).constData(), fd, entryName(toName, folder).constData()) != 0) {
        const int code = errno;
        throwErrno(folder.entry(toName).full(), code);
    }
}

bool PosixFileSystem::renameToFreeNameIn(TargetFolder& folder, const QString& fromName, const QString& toName)
{
    // Every copy into a free name comes here: no path is built unless for a
    // message.
    const int fd = posixFolder(folder).fd();
    const QByteArray from = entryName(fromName, folder);
    const QByteArray target = entryName(toName, folder);
    if (::renameat2(fd, from.constData(), fd, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    const TargetPath to = folder.entry(toName);
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno(to.full());
    // A file system without the no-replace rename: a second name that
    // cannot replace anything, then the old one goes.
    if (::linkat(fd, from.constData(), fd, target.constData(), 0) == 0) {
        if (::unlinkat(fd, from.constData(), 0) != 0)
            throwErrno(folder.entry(fromName).full());
        return true;
    }
    if (errno == EEXIST)
        return false;
    throwErrno(to.full());
}

void PosixFileSystem::removeFileIn(TargetFolder& folder, const QString& name)
{
    if (::unlinkat(posixFolder(folder).fd(), entryName(name, folder).constData(), 0) != 0) {
        const int code = errno;
        throwErrno(folder.entry(name).full(), code);
    }
}

std::unique_ptr<FileHandle> PosixFileSystem::openForAttributesIn(TargetFolder& folder, const QString& name)
{
    const QString path = folder.entry(name).full();
    const int fd = ::openat(posixFolder(folder).fd(), entryName(name, folder).constData(),
                            O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno(path);
    auto file = std::make_unique<PosixFile>(fd, path);
    file->pathOnly = true;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throwErrno(path);
    // O_PATH with O_NOFOLLOW opens a link itself: refused here.
    if (S_ISLNK(st.st_mode))
        throw linkOnPathError(path);
    if (!S_ISREG(st.st_mode))
        throw FileSystemError(QStringLiteral("No es un archivo"), path);
    return file;
}

EntryKind PosixFileSystem::kindOfIn(TargetFolder& folder, const QString& name)
{
    struct stat st;
    if (::fstatat(posixFolder(folder).fd(), entryName(name, folder).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    return kindOfMode(st.st_mode);
}

EntryStatus PosixFileSystem::statusIn(TargetFolder& folder, const QString& name)
{
    struct stat st;
    EntryStatus entry;
    if (::fstatat(posixFolder(folder).fd(), entryName(name, folder).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code != ENOENT && code != ENOTDIR) {
            entry.osCode = code;
            entry.reason = systemMessage(code);
        }
        return entry;
    }
    entry.kind = kindOfMode(st.st_mode);
    if (entry.kind == EntryKind::File)
        entry.file = FileStatus{qint64(st.st_size), mtimeUs(st), quint32(st.st_mode & 07777), qint64(st.st_uid),
                                qint64(st.st_gid)};
    return entry;
}

bool PosixFileSystem::exchangeIn(TargetFolder& folder, const QString& firstName, const QString& secondName)
{
    const int fd = posixFolder(folder).fd();
    const QByteArray first = entryName(firstName, folder);
    const QByteArray second = entryName(secondName, folder);
    if (::renameat2(fd, first.constData(), fd, second.constData(), RENAME_EXCHANGE) == 0)
        return true;
    const int code = errno;
    // File systems without the exchange (some network and FUSE ones).
    if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP)
        return false;
    throwErrno(folder.entry(secondName).full(), code);
}

void PosixFileSystem::applyAttributes(FileHandle& handle, const FileAttributes& attributes,
                                      std::optional<qint64> modifiedMsSinceEpoch)
{
    PosixFile& file = posixFile(handle, "target");
    // File systems without owners or rights (FAT, some shares) refuse these
    // calls; the copy is still what the source was.
    const auto unsupported = [](int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP; };
    // Owner first: changing it clears set-id bits, which the mode below restores.
    static const bool mayGiveAway = ::geteuid() == 0;
    const uid_t owner = uid_t(attributes.ownerId);
    const gid_t group = attributes.groupId >= 0 ? gid_t(attributes.groupId) : gid_t(-1);
    const mode_t mode = mode_t(attributes.permissions & 07777);
    if (file.pathOnly) {
        // A descriptor that names the file without opening it: the owner
        // through the descriptor itself, the rights through its /proc name,
        // which leads to this very file and never through a link.
        if (mayGiveAway && attributes.ownerId >= 0
            && ::fchownat(file.fd(), "", owner, group, AT_EMPTY_PATH) != 0 && !unsupported(errno))
            throwErrno(file.path());
        const QByteArray procName = "/proc/self/fd/" + QByteArray::number(file.fd());
        if (::chmod(procName.constData(), mode) != 0 && !unsupported(errno))
            throwErrno(file.path());
        if (modifiedMsSinceEpoch)
            throwErrno(file.path(), EBADF);
        return;
    }
    if (mayGiveAway && attributes.ownerId >= 0 && ::fchown(file.fd(), owner, group) != 0 && !unsupported(errno))
        throwErrno(file.path());
    if (::fchmod(file.fd(), mode) != 0 && !unsupported(errno))
        throwErrno(file.path());
    if (!modifiedMsSinceEpoch)
        return;
    // The type of a stat time field: seconds plus nanoseconds.
    decltype(stat::st_mtim) times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(*modifiedMsSinceEpoch / 1000);
    times[1].tv_nsec = long((*modifiedMsSinceEpoch % 1000) * 1000000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
    if (::futimens(file.fd(), times) != 0)
        throwErrno(file.path());
}

qint64 PosixFileSystem::transferChunk(FileHandle& fromHandle, FileHandle& toHandle,
                                      QByteArray& buffer, qint64 maxBytes)
{
    PosixFile& from = posixFile(fromHandle, "source");
    PosixFile& to = posixFile(toHandle, "target");
    if (from.kernelCopy) {
        for (;;) {
            const ssize_t moved = ::copy_file_range(from.fd(), nullptr, to.fd(), nullptr,
                                                    size_t(maxBytes), 0);
            if (moved > 0) {
                from.movedAny = true;
                adviseSequentialAfterFullChunk(from, moved, maxBytes);
                return moved;
            }
            if (moved == 0) {
                // Some file systems answer 0 instead of refusing; only trust it
                // when a plain read agrees that the source is at its end.
                if (from.movedAny)
                    return 0;
                from.kernelCopy = false;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                || errno == EBADF || errno == ETXTBSY || errno == EPERM) {
                if (from.movedAny)
                    throwErrno(from.path());
                from.kernelCopy = false;
                break;
            }
            throwErrno(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? to.path() : from.path());
        }
    }
    if (buffer.size() < maxBytes)
        buffer.resize(maxBytes);
    ssize_t got;
    do {
        got = ::read(from.fd(), buffer.data(), size_t(maxBytes));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throwErrno(from.path());
    adviseSequentialAfterFullChunk(from, got, maxBytes);
    qint64 written = 0;
    while (written < got) {
        const ssize_t n = ::write(to.fd(), buffer.constData() + written, size_t(got - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(to.path());
        }
        written += n;
    }
    return got;
}

void PosixFileSystem::replaceFile(const TargetPath& from, const TargetPath& to)
{
    const ParentAndName source = openParentOf(from);
    const FdCloser sourceParent{source.parentFd};
    const ParentAndName target = openParentOf(to);
    const FdCloser targetParent{target.parentFd};
    if (::renameat(source.parentFd, source.name.constData(), target.parentFd, target.name.constData()) != 0)
        throwErrno(to.full());
}

void PosixFileSystem::removeFile(const TargetPath& path)
{
    const ParentAndName at = openParentOf(path);
    const FdCloser parent{at.parentFd};
    if (::unlinkat(at.parentFd, at.name.constData(), 0) != 0)
        throwErrno(path.full());
}

void PosixFileSystem::removeTree(const TargetPath& path)
{
    const ParentAndName at = openParentOf(path);
    const FdCloser parent{at.parentFd};
    removeTreeAt(at.parentFd, at.name.constData(), path.full());
}

bool PosixFileSystem::removeEmptyFolder(const TargetPath& path)
{
    const ParentAndName at = openParentOf(path);
    const FdCloser parent{at.parentFd};
    if (::unlinkat(at.parentFd, at.name.constData(), AT_REMOVEDIR) == 0)
        return true;
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT || errno == ENOTDIR)
        return false;
    throwErrno(path.full());
}

void PosixFileSystem::createFolders(const TargetPath& folder)
{
    const QList<QByteArray> parts = componentsOf(folder.relative);
    const int rootFd = openTargetRootFd(folder.root, true);
    const FdCloser closeRoot{rootFd};
    // The common case: the folder above is there (a run makes each folder
    // after the one that holds it), so it is opened in one step, links
    // refused, and only the last name is made. Anything else (a missing or
    // odd folder above, a name that is taken) goes the walk, which makes
    // what is missing or says what is wrong.
    if (!parts.isEmpty() && parts.last() != "." && parts.last() != "..") {
        const int parentFd = parts.size() == 1 ? rootFd : openBeneathInOneStep(rootFd, parts.first(parts.size() - 1));
        if (parentFd >= 0) {
            const FdCloser closeParent{parentFd == rootFd ? -1 : parentFd};
            if (::mkdirat(parentFd, parts.last().constData(), 0777) == 0)
                return;
            struct stat st;
            if (errno == EEXIST && ::fstatat(parentFd, parts.last().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(st.st_mode))
                return;
        }
    }
    ::close(openFolderBelowOpenRoot(rootFd, folder.root, folder.relative, true));
}

void PosixFileSystem::createDirectories(const QString& path)
{
    QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        throwErrno(path, ENOTDIR);
    }
    // Walk up to the deepest folder that exists, then create the missing
    // components below it, top down.
    QList<qsizetype> missingEnds{encoded.size()};
    for (qsizetype end = encoded.lastIndexOf('/', encoded.size() - 1); end > 0;
         end = encoded.lastIndexOf('/', end - 1)) {
        if (::stat(encoded.left(end).constData(), &st) == 0)
            break;
        missingEnds.prepend(end);
    }
    for (qsizetype end : std::as_const(missingEnds)) {
        const QByteArray prefix = encoded.left(end);
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
            throwErrno(QFile::decodeName(prefix));
    }
    if (::stat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throwErrno(path, ENOTDIR);
}

namespace {

FileSystemError readThroughLinkError(const QString& path)
{
    return FileSystemError(QStringLiteral("La ruta pasa por un enlace simbólico; no se lee a través de enlaces"), path);
}

// Opens the file `relative` of a root held open for reading, never through
// a link: in one openat2 call that refuses every link on the way where the
// kernel has it, one folder at a time otherwise. Non-blocking, so that a
// pipe in the file's place does not hold the open; the caller checks what it
// opened.
int openForComparison(TargetFolder& root, const QString& relative)
{
    const TargetPath path = root.entry(relative);
    const QString full = path.full();
    const int rootFd = posixFolder(root).fd();
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const auto refuse = [&full](int code) {
        if (code == ELOOP || code == EXDEV)
            throw readThroughLinkError(full);
        throwErrno(full, code);
    };
#if defined(__linux__) && defined(SYS_openat2)
    const QByteArray encoded = QFile::encodeName(path.relative);
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long opened;
    do {
        opened = ::syscall(SYS_openat2, rootFd, encoded.constData(), &how, sizeof how);
    } while (opened < 0 && (errno == EINTR || errno == EAGAIN));
    if (opened >= 0)
        return int(opened);
    // A kernel without openat2 (or a sandbox that forbids it) takes the walk.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
        refuse(errno);
#endif
    const int parentFd = openFolderBelowOpenRoot(rootFd, path.root, path.parent().relative, false);
    const FdCloser parent{parentFd};
    const int fd = ::openat(parentFd, QFile::encodeName(path.name()).constData(), flags);
    if (fd < 0)
        refuse(errno);
    return fd;
}

// One file of a comparison, open for reading and known to be a regular file.
struct ComparedFile {
    ComparedFile(TargetFolder& root, const QString& relative)
        : fd(openForComparison(root, relative)), root(&root), relative(relative)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int code = errno;
            ::close(fd);
            fail(code);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            throw FileSystemError(QStringLiteral("No es un archivo normal"), root.entry(relative).full());
        }
        size = st.st_size;
    }
    ~ComparedFile() { ::close(fd); }
    ComparedFile(const ComparedFile&) = delete;
    ComparedFile& operator=(const ComparedFile&) = delete;

    // Reads up to `wanted` bytes; fewer only at the end of the file (a short
    // read once the size seen at the open is reached counts as the end, which
    // spares most small files a second call).
    qint64 read(char* into, qint64 wanted)
    {
        qint64 got = 0;
        while (got < wanted) {
            const ssize_t n = ::read(fd, into + got, size_t(wanted - got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Local file systems ignore O_NONBLOCK for a regular file;
                // one that honours it reads on without it.
                if (errno == EAGAIN && (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0))
                    continue;
                fail(errno);
            }
            if (n == 0)
                break;
            got += n;
            position += n;
            if (got < wanted && position >= size)
                break;
        }
        return got;
    }

    // The path is built only for the message.
    [[noreturn]] void fail(int code) const { throwErrno(root->entry(relative).full(), code); }

    int fd;
    TargetFolder* root;
    const QString& relative;
    qint64 size = 0;
    qint64 position = 0;
};

}  // namespace

bool PosixFileSystem::contentEqual(TargetFolder& firstRoot, TargetFolder& secondRoot, const QString& relative,
                                   QByteArray& buffer)
{
    const qint64 chunk = buffer.size() / 2;
    if (chunk <= 0)
        throw FileSystemError(QStringLiteral("Búfer de comparación vacío"), firstRoot.entry(relative).full());
    ComparedFile one(firstRoot, relative);
    ComparedFile other(secondRoot, relative);
    if (one.size != other.size)
        return false;
    if (one.size > chunk) {
        ::posix_fadvise(one.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(other.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    char* const oneChunk = buffer.data();
    char* const otherChunk = oneChunk + chunk;
    for (;;) {
        const qint64 read = one.read(oneChunk, chunk);
        if (other.read(otherChunk, chunk) != read || std::memcmp(oneChunk, otherChunk, size_t(read)) != 0)
            return false;
        if (read < chunk)
            return true;
    }
}

FileSystem& systemFileSystem()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

}  // namespace corvane
