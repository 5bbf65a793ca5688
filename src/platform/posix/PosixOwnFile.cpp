/*
 * Opens, creates and replaces files that only their owner may read, and refuses a path whose last
 * component is a link. Failures are not thrown: open() hands back an object that carries the error
 * text, the folder and replace helpers return that text with an empty string for success, and the
 * write methods return false and store it. An open object owns one descriptor, which moves with it
 * and is closed by the destructor unless takeHandle() gave it away.
 */
#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// lstat looks at the link itself, not at what it points to. A path that cannot be examined counts
// as no link.
bool isLink(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

int accessFlags(OwnFile::Access access)
{
    switch (access) {
    case OwnFile::Access::append: return O_WRONLY | O_APPEND;
    case OwnFile::Access::readWrite: return O_RDWR;
    case OwnFile::Access::readOnly: return O_RDONLY;
    }
    return O_RDONLY;
}

}  // namespace

QString OwnFile::linkRefusal()
{
    return QStringLiteral("es un enlace simbólico y no se sigue");
}

// The descriptor is stored only after every check has passed, so each early return gives an object
// that carries just the reason. A file of the user's own found with mode 0644 is narrowed to 0600
// (0644 & 0700).
OwnFile OwnFile::open(const QString& path, Access access, WhenMissing missing)
{
    OwnFile file;
    const QByteArray encoded = QFile::encodeName(path);
    const int creation = missing == WhenMissing::create ? O_CREAT : 0;
    // O_NONBLOCK: a pipe planted there must not hold the writer until
    // someone reads it; it is refused below like any other non-file.
    const int handle =
        ::open(encoded.constData(), accessFlags(access) | creation | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (handle < 0) {
        // Saved first, because the lstat inside isLink may overwrite errno.
        const int code = errno;
        // ELOOP is also a loop of links higher up the path: the link's own
        // reason only when the last component is one.
        file.m_refusedLink = (code == ELOOP || code == EMLINK) && isLink(encoded);
        file.m_error = file.m_refusedLink ? linkRefusal() : systemReason(code);
        return file;
    }
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        file.m_error = systemReason(errno);
        ::close(handle);
        return file;
    }
    // The check is made on the open descriptor, so it speaks of the very file that was opened,
    // whatever the path names by now.
    if (!S_ISREG(st.st_mode)) {
        ::close(handle);
        file.m_error = QStringLiteral("no es un archivo normal");
        return file;
    }
    // Only the owner may change the mode; a file of someone else's is
    // written as it is (the system let us open it).
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(handle, st.st_mode & 0700);
    // The flags are read back first so that O_APPEND survives when only O_NONBLOCK is cleared.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags >= 0)
        ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    file.m_handle = handle;
    return file;
}

// An existing folder is a success and keeps its mode. Missing parents get the default permissions;
// just the last component is made with 0700.
QString OwnFile::createFolder(const QString& folder)
{
    // Without a trailing slash the parent comes out right: "/a/b/" becomes "/a/b", whose parent is
    // "/a".
    const QString cleaned = QDir::cleanPath(folder);
    const QByteArray encoded = QFile::encodeName(cleaned);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? QString() : systemReason(ENOTDIR);
    const QString parent = QFileInfo(cleaned).absolutePath();
    if (parent != cleaned && !QDir().mkpath(parent))
        return QStringLiteral("no se pudo crear la carpeta %1").arg(parent);
    if (::mkdir(encoded.constData(), 0700) != 0) {
        const int code = errno;
        // Made by another program at the same moment: fine when a folder.
        if (code != EEXIST || ::stat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return systemReason(code);
    }
    return {};
}

// The bytes go to a temporary file beside the target, which is then renamed over it, so a reader
// finds the old content or the new one, not a half-written file.
QString OwnFile::replace(const QString& path, const QByteArray& bytes)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (isLink(encoded))
        return linkRefusal();
    // mkstemp makes the file 0600 and never opens an existing name.
    QByteArray temporary = encoded + ".XXXXXX";
    // mkostemp fills in the X characters in place; from here on temporary holds the real name that
    // rename and unlink need.
    const int handle = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (handle < 0)
        return systemReason(errno);
    OwnFile written;
    written.m_handle = handle;
    // Flushed before the rename, so the final name does not point at data still waiting to reach
    // the disk. A failed write skips the flush and keeps its own error.
    const bool done = written.write(bytes) && written.flushToDisk();
    QString error = written.error();
    ::close(written.takeHandle());
    if (done && ::rename(temporary.constData(), encoded.constData()) == 0)
        return {};
    // The write succeeded, so it was the rename that failed; errno is read before unlink can
    // change it.
    if (done)
        error = systemReason(errno);
    ::unlink(temporary.constData());
    return error;
}

OwnFile::OwnFile(OwnFile&& other) noexcept
    : m_handle(other.m_handle), m_refusedLink(other.m_refusedLink), m_error(std::move(other.m_error))
{
    other.m_handle = -1;
}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(m_handle);
        m_handle = other.m_handle;
        m_refusedLink = other.m_refusedLink;
        m_error = std::move(other.m_error);
        other.m_handle = -1;
    }
    return *this;
}

OwnFile::~OwnFile()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

// write() may take fewer bytes than asked: of 10 bytes, 4 taken leave 6 for the next round. Empty
// input succeeds at once; after a failure part of the bytes may already be in the file.
bool OwnFile::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_handle, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = systemReason(errno);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool OwnFile::flushToDisk()
{
    if (::fsync(m_handle) == 0)
        return true;
    m_error = systemReason(errno);
    return false;
}

bool OwnFile::truncate()
{
    if (::ftruncate(m_handle, 0) == 0)
        return true;
    m_error = systemReason(errno);
    return false;
}

// The caller must close the descriptor from now on; the destructor no longer does.
int OwnFile::takeHandle()
{
    const int handle = m_handle;
    m_handle = -1;
    return handle;
}

}  // namespace corvane::platform
