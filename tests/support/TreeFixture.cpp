/*
 * Builds a file tree on disk for a test and reads trees back as maps that compare whole. The file
 * writers take paths relative to the temporary root and meet in writeFile, which creates missing
 * parents first. A failed file write or time change ends the process through qFatal. The readers
 * are free functions with a root of their own, so they also serve folders the fixture did not
 * build.
 */
#include "support/TreeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace corvane::test {

TreeFixture::TreeFixture()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
}

TreeFixture::TreeFixture(const QString& parentFolder)
    : m_dir(parentFolder + QStringLiteral("/corvane-tree-XXXXXX"))
{
    // QTemporaryDir replaces the X's but creates no missing parents, so `parentFolder` must exist.
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder in %s", qPrintable(parentFolder));
}

QString TreeFixture::path(const QString& relative) const
{
    return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
}

void TreeFixture::writeFile(const QString& relative, const QByteArray& content, const QDateTime& modified)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(full));
    file.close();
    // Set after close(), since a write still buffered would move the time again.
    if (modified.isValid())
        setModified(relative, modified);
}

void TreeFixture::writeSizedFile(const QString& relative, qint64 size, int seed, const QDateTime& modified)
{
    QByteArray content(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps at 32 bits, so equal size and seed give equal bytes, and a shorter
    // file is a prefix of a longer one.
    quint32 state = 2166136261u ^ quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        content[i] = char(state >> 24);
    }
    writeFile(relative, content, modified);
}

void TreeFixture::makeDir(const QString& relative)
{
    QDir().mkpath(path(relative));
}

void TreeFixture::setModified(const QString& relative, const QDateTime& modified)
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(modified, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(path(relative)));
}

void TreeFixture::remove(const QString& relative)
{
    const QString full = path(relative);
    // isDir() follows links; the second test makes a link to a folder go by itself, leaving that
    // folder's content alone.
    if (QFileInfo(full).isDir() && !QFileInfo(full).isSymLink())
        QDir(full).removeRecursively();
    else
        QFile::remove(full);
}

QMap<QString, QByteArray> readTree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        // An unreadable file is left out silently. For an ordinary user that includes one from
        // writeLeftoverTemporary, which readTreeSizes still lists.
        if (f.open(QIODevice::ReadOnly))
            tree.insert(base.relativeFilePath(file), f.readAll());
    }
    return tree;
}

QMap<QString, qint64> readTreeSizes(const QString& root)
{
    QMap<QString, qint64> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString file = it.next();
        tree.insert(base.relativeFilePath(file), it.fileInfo().size());
    }
    return tree;
}

void TreeFixture::writeLeftoverTemporary(const QString& relative, const QByteArray& content,
                                         const QDateTime& modified)
{
    // Dated before the bits go, as an ordinary user could not reopen the file for setModified
    // afterwards.
    writeFile(relative, content, modified);
    ::chmod(QFile::encodeName(path(relative)).constData(), 0);
}

qint64 modifiedUs(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Nanoseconds are cut, not rounded: 5 s and 1999 ns give 5000001.
    return qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
}

}  // namespace corvane::test
