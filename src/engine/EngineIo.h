#pragma once

#include "platform/FileSystem.h"

#include <QException>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace corvane {

// An error other than a file-system error, carried across threads with its
// text. Runs report it as "failed" rather than "skippedLocked".
class OperationError : public QException {
public:
    explicit OperationError(QString text) : m_text(std::move(text)), m_what(m_text.toUtf8()) {}
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    OperationError* clone() const override { return new OperationError(*this); }

private:
    QString m_text;
    QByteArray m_what;
};

// Runs blocking disk work on `lane` and hands back a future whose await
// rethrows FileSystemError as it is and any other error as OperationError.
template <typename Fn>
auto runOnLane(QThreadPool& lane, Fn fn)
{
    return QtConcurrent::run(&lane, [fn = std::move(fn)]() mutable {
        try {
            return fn();
        } catch (const QException&) {
            throw;
        } catch (const std::exception& error) {
            throw OperationError(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            throw OperationError(QStringLiteral("unknown error"));
        }
    });
}

}  // namespace corvane
