/*
 * Lists, reads, sets and removes extended attributes through the xattr system calls, by path or by
 * open handle, and names the file system a handle lies on. Calls by path use the variants that do
 * not follow a final link. Calls that work on attributes by handle first pass through targetOf,
 * which decides between the descriptor and a /proc name. Every read of names or values goes
 * through readGrowing, which sizes its buffer by asking the kernel. Failures there surface as
 * FileSystemError carrying the errno value.
 */
#include "platform/ExtendedAttributes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/magic.h>

namespace corvane {

namespace {

// The default argument is evaluated at the call, so errno is taken before the conversions in the
// body can change it. A caller must therefore leave no other system call between the failure and
// this one.
[[noreturn]] void throwErrno(const QString& path, int code = errno)
{
    throw FileSystemError(QString::fromLocal8Bit(std::strerror(code)), path, code);
}

// The system's list: names, each ending in a zero byte.
QList<QByteArray> splitNames(const QByteArray& list)
{
    QList<QByteArray> names;
    // "user.a\0user.b\0" splits into "user.a", "user.b" and an empty piece after the last zero
    // byte. An empty list gives a single empty piece. The test below drops both, so no attributes
    // means an empty result.
    for (const QByteArray& name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Asks `query` for the size first, then for the bytes; a value that grows in
// between is asked again.
template <typename Query>
QByteArray readGrowing(const QString& path, Query query)
{
    for (;;) {
        const ssize_t needed = query(nullptr, 0);
        // An attribute that does not exist ends here too, with ENODATA: value() throws for it,
        // while remove() accepts it.
        if (needed < 0)
            throwErrno(path);
        QByteArray bytes(qsizetype(needed), Qt::Uninitialized);
        const ssize_t got = query(bytes.data(), size_t(bytes.size()));
        if (got >= 0) {
            // The value may have shrunk since it was measured: with 20 bytes asked for and 12
            // received, the last 8 were never initialised and must be cut off.
            bytes.truncate(qsizetype(got));
            return bytes;
        }
        // ERANGE says the buffer is now too small, so the loop measures again; any other code is
        // final.
        if (errno != ERANGE)
            throwErrno(path);
    }
}

// An open file's descriptor, and for one opened with O_PATH (which the
// attribute calls refuse) the /proc name that leads to the same file.
struct Target {
    int fd = -1;
    QByteArray procName;  // empty: use fd
    QString path;
};

Target targetOf(FileHandle& file)
{
    const int fd = file.descriptor();
    if (fd < 0)
        throw FileSystemError(QStringLiteral("El archivo no está abierto"), QString());
    Target target{fd, {}, {}};
    const int flags = ::fcntl(fd, F_GETFL);
    // The sign is tested first because a failed fcntl gives -1, whose bits are all set and would
    // pass for O_PATH. Descriptor 7 opened with O_PATH becomes "/proc/self/fd/7"; the name holds
    // only while that descriptor stays open, so the handle must outlive the Target.
    if (flags >= 0 && (flags & O_PATH) != 0)
        target.procName = "/proc/self/fd/" + QByteArray::number(fd);
    return target;
}

class LinuxExtendedAttributes final : public ExtendedAttributes {
public:
    QList<QByteArray> names(const QString& path) override
    {
        const QByteArray encoded = QFile::encodeName(path);
        return splitNames(readGrowing(path, [&](char* into, size_t size) {
            // The "l" variant reads a link's own attributes rather than those of the file it
            // points to.
            return ::llistxattr(encoded.constData(), into, size);
        }));
    }

    QByteArray value(const QString& path, const QByteArray& name) override
    {
        const QByteArray encoded = QFile::encodeName(path);
        return readGrowing(path, [&](char* into, size_t size) {
            return ::lgetxattr(encoded.constData(), name.constData(), into, size);
        });
    }

    QList<QByteArray> names(FileHandle& file) override
    {
        const Target target = targetOf(file);
        return splitNames(readGrowing(target.path, [&](char* into, size_t size) {
            // The /proc name is itself a link to the open file, so the path call has to be the one
            // that follows links; llistxattr would stop at the /proc entry. The other handle
            // methods choose their calls for the same reason.
            return target.procName.isEmpty() ? ::flistxattr(target.fd, into, size)
                                             : ::listxattr(target.procName.constData(), into, size);
        }));
    }

    QByteArray value(FileHandle& file, const QByteArray& name) override
    {
        const Target target = targetOf(file);
        return readGrowing(target.path, [&](char* into, size_t size) {
            return target.procName.isEmpty() ? ::fgetxattr(target.fd, name.constData(), into, size)
                                             : ::getxattr(target.procName.constData(), name.constData(), into, size);
        });
    }

    void set(FileHandle& file, const QByteArray& name, const QByteArray& value) override
    {
        const Target target = targetOf(file);
        // The final 0 sets no condition: the attribute is created when absent and replaced when
        // present.
        const int rc = target.procName.isEmpty()
            ? ::fsetxattr(target.fd, name.constData(), value.constData(), size_t(value.size()), 0)
            : ::setxattr(target.procName.constData(), name.constData(), value.constData(), size_t(value.size()), 0);
        if (rc != 0)
            throwErrno(target.path);
    }

    void remove(FileHandle& file, const QByteArray& name) override
    {
        const Target target = targetOf(file);
        const int rc = target.procName.isEmpty() ? ::fremovexattr(target.fd, name.constData())
                                                 : ::removexattr(target.procName.constData(), name.constData());
        // An attribute that is already gone counts as removed, so removing twice is no error.
        if (rc != 0 && errno != ENODATA)
            throwErrno(target.path);
    }

    QString fileSystemName(FileHandle& file) override
    {
        struct statfs info;
        // This query needs no Target, since fstatfs takes the descriptor directly. A failure, a
        // closed handle's -1 included, gives an empty name instead of an exception.
        if (::fstatfs(file.descriptor(), &info) != 0)
            return {};
        switch (info.f_type) {
        case EXT4_SUPER_MAGIC: return QStringLiteral("ext4");
        case TMPFS_MAGIC: return QStringLiteral("tmpfs");
        case MSDOS_SUPER_MAGIC: return QStringLiteral("vfat");
        case BTRFS_SUPER_MAGIC: return QStringLiteral("btrfs");
        case XFS_SUPER_MAGIC: return QStringLiteral("xfs");
        case NFS_SUPER_MAGIC: return QStringLiteral("nfs");
        case SMB_SUPER_MAGIC: return QStringLiteral("smb");
        case 0xFE534D42: return QStringLiteral("smb2");
        case 0xFF534D42: return QStringLiteral("cifs");
        case 0x5346544E: return QStringLiteral("ntfs");
        case 0x7366746E: return QStringLiteral("ntfs3");
        case 0x2011BAB0: return QStringLiteral("exfat");
        case OVERLAYFS_SUPER_MAGIC: return QStringLiteral("overlay");
        case FUSE_SUPER_MAGIC: return QStringLiteral("fuse");
        // A type without a case is still told apart by its number in hexadecimal: 4660 becomes
        // "0x1234".
        default: return QStringLiteral("0x%1").arg(qulonglong(info.f_type), 0, 16);
        }
    }
};

}  // namespace

bool ExtendedAttributes::isUnsupportedCode(int osCode)
{
    return osCode == ENOTSUP || osCode == EOPNOTSUPP;
}

bool ExtendedAttributes::processIsPrivileged()
{
    // Asked once and kept for the life of the process; a later change of the effective user is not
    // noticed.
    static const bool privileged = ::geteuid() == 0;
    return privileged;
}

ExtendedAttributes& systemExtendedAttributes()
{
    // Built at the first call and shared by all callers, which works because the class holds no
    // state between calls.
    static LinuxExtendedAttributes attributes;
    return attributes;
}

}  // namespace corvane
