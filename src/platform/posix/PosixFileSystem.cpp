#include "platform/posix/PosixFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class PosixEntry final : public DirectoryEntry {
public:
    PosixEntry(int dirFd, const char* rawName, QString name, EntryKind kind)
        : m_dirFd(dirFd), m_rawName(rawName), m_name(std::move(name)), m_kind(kind) {}
    const QString& name() const override { return m_name; }
    EntryKind kind() const override { return m_kind; }
    std::optional<FileStatus> status() const override
    {
        struct stat st;
        if (::fstatat(m_dirFd, m_rawName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return FileStatus{qint64(st.st_size), mtimeUs(st)};
    }

private:
    int m_dirFd;
    const char* m_rawName;
    QString m_name;
    EntryKind m_kind;
};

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
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    // Cleared once the kernel refuses copy_file_range for this pair of files.
    bool kernelCopy = true;
    bool movedAny = false;

private:
    int m_fd;
    QString m_path;
};

PosixFile& posixFile(FileHandle& handle, const char* role)
{
    auto* file = dynamic_cast<PosixFile*>(&handle);
    if (!file || !file->isOpen())
        throw FileSystemError(QStringLiteral("%1 file is not open").arg(QLatin1String(role)), {});
    return *file;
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

bool PosixFileSystem::forEachEntry(const QString& directory,
                                   const std::function<void(const DirectoryEntry&)>& visit)
{
    const QByteArray encoded = QFile::encodeName(directory);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        EntryKind kind;
        switch (entry->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Directory; break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // vanished while listing
            kind = kindOfMode(st.st_mode);
            break;
        }
        default: kind = EntryKind::Other; break;
        }
        visit(PosixEntry(fd, raw, QFile::decodeName(raw), kind));
    }
    ::closedir(dir);
    return true;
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

std::optional<FileStatus> PosixFileSystem::fileStatus(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStatus{qint64(st.st_size), mtimeUs(st)};
}

std::unique_ptr<FileHandle> PosixFileSystem::openForRead(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(path);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<FileHandle> PosixFileSystem::openForWrite(const QString& path)
{
    // O_NOFOLLOW: a link planted at the temporary path must not redirect the
    // write to a file outside the target tree.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throwErrno(path);
    return std::make_unique<PosixFile>(fd, path);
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

void PosixFileSystem::replaceFile(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throwErrno(to);
}

void PosixFileSystem::removeFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throwErrno(path);
}

void PosixFileSystem::removeTree(const QString& path)
{
    removeTreeAt(AT_FDCWD, QFile::encodeName(path).constData(), path);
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

void PosixFileSystem::setModifiedTime(const QString& path, qint64 msSinceEpoch)
{
    // The type of a stat time field: seconds plus nanoseconds.
    decltype(stat::st_mtim) times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(msSinceEpoch / 1000);
    times[1].tv_nsec = long((msSinceEpoch % 1000) * 1000000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throwErrno(path);
}

FileSystem& systemFileSystem()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

}  // namespace corvane
