/*
 * Decides from the text of two tables whether a folder lies on a mounted network file system,
 * below one that is listed but not mounted, or on neither. Both tables go through the same parser
 * into entries, and the entry with the longest mount point covering the folder is chosen. The
 * mount table is consulted first; the file systems table matters only when the current mount is
 * not a network one. It works on text alone and does not touch the folder itself.
 */
#include "platform/linux/NetworkMounts.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace corvane::platform {

namespace {

// The tables write a space in a path as \040, a tab as \011 and so on.
QString unescapeOctal(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash: "My\040Disk" gives octal 040, which is 32, a
        // space. A backslash without three octal digits after it is kept as it stands.
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(QChar(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

struct Entry {
    QString mountPoint;
    QString type;
};

QList<Entry> entriesOf(const QString& table)
{
    QList<Entry> entries;
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = trimmed.split(QRegularExpression(QStringLiteral("\\s+")));
        if (fields.size() < 3)
            continue;
        // The line is split before unescaping, so an escaped space cannot cut a path in two.
        // cleanPath drops a trailing slash, which coverage() relies on when it compares.
        entries.append({QDir::cleanPath(unescapeOctal(fields[1])), fields[2]});
    }
    return entries;
}

// The length of `mountPoint` when it is `folder` or one of its ancestors, -1 otherwise.
qsizetype coverage(const QString& folder, const QString& mountPoint)
{
    // The root needs its own case: in "/home" the character after "/" is "h", so the component
    // test below would reject it.
    if (mountPoint == QLatin1String("/"))
        return 1;
    if (folder == mountPoint)
        return mountPoint.size();
    // Equal paths have returned already, so a folder with this prefix is longer and at() stays in
    // range. The slash test keeps "/mnt/nas" from covering "/mnt/nas2".
    if (folder.startsWith(mountPoint) && folder.at(mountPoint.size()) == QLatin1Char('/'))
        return mountPoint.size();
    return -1;
}

// The entry nearest above the folder; the last one wins a tie (a later mount
// over the same point hides the earlier).
const Entry* nearest(const QList<Entry>& entries, const QString& folder, bool networkOnly)
{
    const Entry* best = nullptr;
    qsizetype bestLength = -1;
    for (const Entry& entry : entries) {
        if (networkOnly && !isNetworkFileSystemType(entry.type))
            continue;
        const qsizetype length = coverage(folder, entry.mountPoint);
        if (length >= 0 && length >= bestLength) {
            best = &entry;
            bestLength = length;
        }
    }
    return best;
}

}  // namespace

bool isNetworkFileSystemType(const QString& type)
{
    // The match is exact and case-sensitive, so each variant, such as "nfs4" beside "nfs", needs
    // its own entry.
    static const QStringList types = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),          QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),         QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("9p"),            QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),  QStringLiteral("lustre"),        QStringLiteral("gpfs"),
        QStringLiteral("beegfs"),     QStringLiteral("davfs"),         QStringLiteral("sshfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"),
    };
    return types.contains(type);
}

NetworkMountState networkMountState(const QString& folder, const QString& mountTable, const QString& fileSystemsTable)
{
    const QString path = QDir::cleanPath(folder);
    // A relative path cannot be compared with mount points and counts as local.
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QList<Entry> mounted = entriesOf(mountTable);
    const Entry* current = nearest(mounted, path, false);
    if (current && isNetworkFileSystemType(current->type))
        return {NetworkMountState::Kind::mounted, current->mountPoint};
    const QList<Entry> listed = entriesOf(fileSystemsTable);
    const Entry* share = nearest(listed, path, true);
    // With "/" mounted as ext4 and "/mnt/nas" listed as nfs, "/mnt/nas/photos" compares 8 with 1
    // and is unmounted. At equal length the local file system mounted on that very point wins, and
    // the folder is local.
    if (share && (!current || share->mountPoint.size() > current->mountPoint.size()))
        return {NetworkMountState::Kind::unmounted, share->mountPoint};
    return {};
}

}  // namespace corvane::platform
