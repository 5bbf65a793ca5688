#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace SQLite {
class Database;
}

namespace corvane {

class FileSystem;

// The store's one SQLite connection. Creating it touches no file; the first
// call of database() creates the folder and the file when missing, switches
// foreign keys on and brings the schema to the current version.
//
// A failed opening leaves the connection closed and the file as it was; the
// next call of database() tries again from the start, so a problem the user
// mends (a full disk, a folder made writable) does not need a restart.
class LazyConnection {
public:
    // folderResolver gives the folder of "corvane.sqlite" at the moment of
    // opening; empty means the platform's application-support folder.
    explicit LazyConnection(std::function<QString()> folderResolver = {});
    LazyConnection(std::function<QString()> folderResolver, FileSystem& fileSystem);
    ~LazyConnection();

    LazyConnection(const LazyConnection&) = delete;
    LazyConnection& operator=(const LazyConnection&) = delete;

    // The open connection; throws SqliteError when the file cannot be opened
    // or brought up to date.
    SQLite::Database& database();
    bool isOpen() const { return m_database != nullptr; }
    // Closes the connection; does nothing when it was never opened.
    void close();

    // The file name joined to the folder; empty until the first opening.
    const QString& filePath() const { return m_filePath; }

private:
    std::unique_ptr<SQLite::Database> open();
    std::unique_ptr<SQLite::Database> openFile();

    std::function<QString()> m_folderResolver;
    FileSystem& m_fileSystem;
    QString m_filePath;
    std::unique_ptr<SQLite::Database> m_database;
};

}  // namespace corvane
