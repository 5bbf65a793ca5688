#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace SQLite {
class Database;
}

namespace corvane {

// The store's one SQLite connection. Creating it touches no file; the first
// call of database() creates the folder and the file when missing, switches
// foreign keys on and brings the schema to the current version.
//
// A failed opening leaves the connection closed and the file as it was; the
// next call of database() tries again from the start, so a problem the user
// mends (a full disk, a folder made writable) does not need a restart.
//
// A new store: the file holds no schema yet (it did not exist, or it has no
// pages at all — SQLite's own notion of an empty database, which holds
// nothing that could be lost). Whether the file is new is decided under the
// write lock, in the transaction that creates the tables, so of two programs
// opening a missing file together exactly one creates it; the creation step
// (the store's first jobs) runs in that same transaction, and so happens at
// most once in the life of a file.
//
// The folder (when this creates it) and the file are private, and the file
// is never opened through a link (platform::OwnFile); an existing file that
// others may read is narrowed to its owner's bits at the opening.
class LazyConnection {
public:
    // folderResolver gives the folder of "corvane.sqlite" at the moment of
    // opening; empty means the platform's application-support folder.
    explicit LazyConnection(std::function<QString()> folderResolver = {});
    ~LazyConnection();

    LazyConnection(const LazyConnection&) = delete;
    LazyConnection& operator=(const LazyConnection&) = delete;

    // Runs inside the transaction that creates the schema of a new file,
    // after the tables; an error rolls the whole creation back. Set it
    // before the first statement.
    void setCreationStep(std::function<void(SQLite::Database&)> step) { m_creationStep = std::move(step); }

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
    std::function<void(SQLite::Database&)> m_creationStep;
    QString m_filePath;
    std::unique_ptr<SQLite::Database> m_database;
};

}  // namespace corvane
