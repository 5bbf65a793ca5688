#pragma once

#include <QByteArray>
#include <QException>
#include <QString>
#include <QStringList>

namespace corvane {

// Every error a store operation raises. Errors cross the store thread inside
// QFuture, hence QException.
class StoreError : public QException {
public:
    explicit StoreError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    StoreError* clone() const override { return new StoreError(*this); }

private:
    QString m_message;
    QByteArray m_what;
};

// A record refused by validation; nothing was written. problems() names each
// offending field and why, e.g. "name: must be 1 to 100 characters long".
class InvalidDataError : public StoreError {
public:
    explicit InvalidDataError(QStringList problems)
        : StoreError(QStringLiteral("InvalidDataError: ") + problems.join(QStringLiteral("; "))),
          m_problems(std::move(problems)) {}
    const QStringList& problems() const { return m_problems; }
    void raise() const override { throw *this; }
    InvalidDataError* clone() const override { return new InvalidDataError(*this); }

private:
    QStringList m_problems;
};

// An error of SQLite itself (cannot open, not a database, constraint, ...).
// code() is SQLite's extended result code (787 for a foreign-key violation);
// code() & 0xff is the primary one (19, SQLITE_CONSTRAINT).
class SqliteError : public StoreError {
public:
    SqliteError(QString message, int code) : StoreError(std::move(message)), m_code(code) {}
    int code() const { return m_code; }
    void raise() const override { throw *this; }
    SqliteError* clone() const override { return new SqliteError(*this); }

private:
    int m_code;
};

}  // namespace corvane
