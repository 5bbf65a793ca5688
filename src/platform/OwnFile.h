#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane::platform {

// One of the program's own files: the report log, the diagnostic log, the
// store and its locks, the autostart entry. They name every private file a
// run handled, and some lie in folders others may write to (the diagnostic
// log falls back to the root folder or a job's source folder), so:
//
// - they are created readable by their owner only (0600), and the folders
//   the program makes for them (the report folder, the store's folder, the
//   autostart folder when it is missing) 0700; a folder that exists already
//   (Documents, ~/.config/autostart) is the person's and keeps its mode;
// - an existing file of ours that others may read or write is narrowed to
//   its owner's bits when it is opened: files an older version left
//   world-readable become private at their next use, and a mode the person
//   chose for themselves (a read-only store) stays;
// - a link at the last component is refused, never followed: one planted
//   there would have the program append to, or overwrite, whatever it
//   points to. So is anything else than a regular file (a pipe would block
//   the writer, a device would take the bytes). Links higher up the path are
//   followed: a home folder reached through a link is common and only its
//   owner can plant one there.
//
// Never throws: a failure is the system's reason in error().
class OwnFile {
public:
    enum class Access { append, readWrite, readOnly };
    enum class WhenMissing { create, fail };

    // Opens `path`, creating it when missing unless told otherwise (also
    // with `readOnly`: the store is created empty for SQLite to open by name
    // afterwards).
    static OwnFile open(const QString& path, Access access, WhenMissing missing = WhenMissing::create);

    // Creates `folder` with every missing parent. The parents get the usual
    // mode, `folder` itself, when this call creates it, 0700. The error's
    // text, empty when the folder is there.
    static QString createFolder(const QString& folder);

    // Writes `bytes` as the whole content of `path` through a new file beside
    // it, renamed over it once on disk: the file is its old or its complete
    // new content. A link at `path` is refused; one planted meanwhile is
    // replaced by the rename, its target never written. The error's text,
    // empty when written.
    static QString replace(const QString& path, const QByteArray& bytes);

    // The reason given for a link where one of our files belongs.
    static QString linkRefusal();

    OwnFile(OwnFile&& other) noexcept;
    OwnFile& operator=(OwnFile&& other) noexcept;
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    ~OwnFile();

    bool isOpen() const { return m_handle >= 0; }
    // Why it did not open, or why the last write or flush failed.
    const QString& error() const { return m_error; }
    // The opening found a link at the path.
    bool refusedLink() const { return m_refusedLink; }

    // Writes all of `bytes` (appended with Access::append).
    bool write(QByteArrayView bytes);
    // Waits until what was written is on the disk.
    bool flushToDisk();
    // Empties the file (opened for writing).
    bool truncate();
    // The system's descriptor, now the caller's to close (the locks keep it
    // open for as long as they hold the lock).
    int takeHandle();

private:
    OwnFile() = default;

    int m_handle = -1;
    bool m_refusedLink = false;
    QString m_error;
};

}  // namespace corvane::platform
