#include "engine/DiagnosticLog.h"

#include "platform/OwnFile.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

std::atomic<bool> g_diagnosticMode{false};

// The one writer behind every diagnostic write. Callers only queue; the
// thread carries the writes out in issue order and swallows every error.
class DiagnosticWriter {
public:
    static DiagnosticWriter& instance()
    {
        // Never destroyed: lines queued by code that runs during exit must
        // not meet a writer that is already gone. flush() at exit drains it.
        static DiagnosticWriter* writer = [] {
            auto* created = new DiagnosticWriter;
            std::atexit([] { DiagnosticWriter::instance().flush(); });
            return created;
        }();
        return *writer;
    }

    void append(const QString& file, const QString& line) { push({file, line.toUtf8() + '\n', false}); }
    void remove(const QString& file) { push({file, {}, true}); }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_issued;
        m_doneChanged.wait(lock, [&] { return m_done >= target; });
    }

private:
    struct Operation {
        QString file;
        QByteArray bytes;
        bool removal;
    };

    DiagnosticWriter() : m_thread([this] { loop(); }) { m_thread.detach(); }

    void push(Operation operation)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(operation));
            ++m_issued;
        }
        m_queued.notify_one();
    }

    void loop()
    {
        for (;;) {
            std::deque<Operation> batch;
            {
                std::unique_lock lock(m_mutex);
                m_queued.wait(lock, [&] { return !m_queue.empty(); });
                batch.swap(m_queue);
            }
            const quint64 count = batch.size();
            carryOut(batch);
            {
                std::lock_guard lock(m_mutex);
                m_done += count;
            }
            m_doneChanged.notify_all();
        }
    }

    // The desktop folder is created when missing (a new account, a renamed
    // folder); any other folder, such as a job's source folder used as the
    // fallback, is never created here.
    static bool createdDesktopFolderOf(const QString& file)
    {
        const QString desktop = platform::desktopDir();
        const QString folder = QFileInfo(file).absolutePath();
        if (desktop.isEmpty() || QDir::cleanPath(desktop) != folder || QFileInfo::exists(folder))
            return false;
        return QDir().mkpath(folder);
    }

    static void carryOut(std::deque<Operation>& batch)
    {
        // Consecutive lines for the same file share one open: the same bytes
        // land in the same order, at a fraction of the cost per line.
        while (!batch.empty()) {
            Operation first = std::move(batch.front());
            batch.pop_front();
            if (first.removal) {
                QFile::remove(first.file);
                continue;
            }
            QByteArray bytes = std::move(first.bytes);
            while (!batch.empty() && !batch.front().removal && batch.front().file == first.file) {
                bytes += batch.front().bytes;
                batch.pop_front();
            }
            // Private, and never through a link: the log may fall back to a
            // folder others write to (the root folder, a job's source).
            platform::OwnFile file = platform::OwnFile::open(first.file, platform::OwnFile::Access::append);
            if (!file.isOpen() && !file.refusedLink() && createdDesktopFolderOf(first.file))
                file = platform::OwnFile::open(first.file, platform::OwnFile::Access::append);
            if (file.isOpen())
                file.write(bytes);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_doneChanged;
    std::deque<Operation> m_queue;
    quint64 m_issued = 0;
    quint64 m_done = 0;
    std::thread m_thread;
};

}  // namespace

bool diagnosticMode()
{
    return g_diagnosticMode.load();
}

void setDiagnosticMode(bool on)
{
    g_diagnosticMode.store(on);
}

QString DiagnosticLog::path(const QString& fallbackFolder)
{
    const QString desktop = platform::desktopDir();
    const QString folder = desktop.isEmpty() ? fallbackFolder : desktop;
    return platform::joinPath(folder, QStringLiteral("Corvane_Debug_Log.txt"));
}

void DiagnosticLog::emergencyLog(const QString& text)
{
    appendLine(path(platform::fallbackRoot()),
               QStringLiteral("[EMERGENCY] ") + timestamp() + QStringLiteral(" - ") + text);
}

void DiagnosticLog::emergencyLog(const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    const QString prefix = QStringLiteral("[EMERGENCY] ") + timestamp() + QStringLiteral(" - ");
    QString lines;
    for (const QString& text : texts) {
        if (!lines.isEmpty())
            lines += QLatin1Char('\n');
        lines += prefix;
        lines += text;
    }
    appendLine(path(platform::fallbackRoot()), lines);
}

void DiagnosticLog::appendLine(const QString& file, const QString& line)
{
    DiagnosticWriter::instance().append(file, line);
}

void DiagnosticLog::remove(const QString& file)
{
    DiagnosticWriter::instance().remove(file);
}

void DiagnosticLog::flush()
{
    DiagnosticWriter::instance().flush();
}

QString DiagnosticLog::timestamp(const QDateTime& when)
{
    // QDateTime keeps milliseconds only, so the six-digit form of a time with
    // microseconds never arises here.
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

}  // namespace corvane
