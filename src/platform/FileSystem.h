#pragma once

#include <QByteArray>
#include <QString>

#include <QException>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// An error reported by the operating system for one file-system operation.
// Runs tell these apart from every other error: a file-system error skips the
// file ("skippedLocked"), anything else fails it.
class FileSystemError : public QException {
public:
    FileSystemError(QString message, QString path, int osCode = 0);

    const QString& message() const { return m_message; }
    const QString& path() const { return m_path; }
    int osCode() const { return m_osCode; }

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
    QByteArray m_what;
};

enum class EntryKind { File, Directory, Other, Missing };

struct FileStatus {
    qint64 size = 0;
    qint64 modifiedUs = 0;  // microseconds since 1970-01-01 00:00 UTC
};

// One entry handed to a directory visitor. status() queries the entry on
// demand (relative to the open directory, without following links), so a
// visitor that skips an entry pays nothing for it.
class DirectoryEntry {
public:
    virtual ~DirectoryEntry() = default;
    virtual const QString& name() const = 0;
    virtual EntryKind kind() const = 0;
    virtual std::optional<FileStatus> status() const = 0;
};

// An open file. close() reports errors that a destructor would have to swallow.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// The one seam between the engine and the disk. The real implementation lives
// in the platform folder; tests wrap it to make chosen operations fail.
// Every operation that fails throws FileSystemError, except the queries, which
// answer "missing" / nullopt / false instead.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Lists the direct entries of a directory without following symbolic
    // links, in the order the platform gives them. Returns false when the
    // directory cannot be listed (missing, no access, not a directory).
    virtual bool forEachEntry(const QString& directory,
                              const std::function<void(const DirectoryEntry&)>& visit) = 0;

    // What is at the path. followLinks decides whether a symbolic link is
    // reported as its target or as Other.
    virtual EntryKind kindOf(const QString& path, bool followLinks) = 0;

    // Size and modification time of a regular file (links followed); nullopt
    // for anything else or on any error.
    virtual std::optional<FileStatus> fileStatus(const QString& path) = 0;

    virtual std::unique_ptr<FileHandle> openForRead(const QString& path) = 0;
    // Creates the file or truncates an existing one.
    virtual std::unique_ptr<FileHandle> openForWrite(const QString& path) = 0;

    // Moves up to maxBytes from `from` to `to` and returns the number moved,
    // 0 at the end of `from`. Uses the kernel's in-place copy where the
    // platform has one, `buffer` (at least maxBytes long) otherwise.
    virtual qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer,
                                 qint64 maxBytes) = 0;

    // Renames `from` to `to`, replacing an existing `to` in one atomic step.
    virtual void replaceFile(const QString& from, const QString& to) = 0;
    // Removes one file, or one symbolic link itself (never its target).
    virtual void removeFile(const QString& path) = 0;
    // Removes a directory and everything below it. Symbolic links met on the
    // way are removed as links; nothing outside the directory is touched.
    virtual void removeTree(const QString& path) = 0;
    virtual void createDirectories(const QString& path) = 0;
    virtual void setModifiedTime(const QString& path, qint64 msSinceEpoch) = 0;
};

// The platform's real file system; lives for the whole process.
FileSystem& systemFileSystem();

}  // namespace corvane
