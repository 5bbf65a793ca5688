#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// A file tree under a temporary folder, built by tests and read back whole so
// that tests compare trees as values.
class TreeFixture {
public:
    TreeFixture();
    // The tree in a new folder below `parentFolder` (for a file system other
    // than the temporary folder's).
    explicit TreeFixture(const QString& parentFolder);

    QString root() const { return m_dir.path(); }
    // root joined with a relative path written with '/'.
    QString path(const QString& relative) const;

    // Writes a file (parents created) and, when given, sets its modification time.
    void writeFile(const QString& relative, const QByteArray& content,
                   const QDateTime& modified = QDateTime());
    // A file of `size` bytes of a repeatable pattern seeded by `seed`.
    void writeSizedFile(const QString& relative, qint64 size, int seed = 0,
                        const QDateTime& modified = QDateTime());
    // A copy's temporary file as an interrupted run of the program leaves it:
    // no permission bits, the mark of the program's own temporary files.
    void writeLeftoverTemporary(const QString& relative, const QByteArray& content,
                                const QDateTime& modified = QDateTime());
    void makeDir(const QString& relative);
    void setModified(const QString& relative, const QDateTime& modified);
    void remove(const QString& relative);

private:
    QTemporaryDir m_dir;
};

// relative path ('/'-separated) -> content, of every regular file below root,
// symbolic links and special files left out.
QMap<QString, QByteArray> readTree(const QString& root);

// relative path -> content size; for large trees.
QMap<QString, qint64> readTreeSizes(const QString& root);

// The modification time of a file in microseconds since the epoch.
qint64 modifiedUs(const QString& path);

}  // namespace corvane::test
