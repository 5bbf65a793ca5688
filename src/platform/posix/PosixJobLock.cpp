#include "platform/JobLock.h"

#include "platform/OwnFile.h"
#include "platform/SystemPaths.h"

#include <sys/file.h>
#include <unistd.h>

namespace corvane::platform {

JobLock::JobLock(JobLock&& other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = -1;
}

JobLock& JobLock::operator=(JobLock&& other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(m_handle);
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

JobLock::~JobLock()
{
    // Closing the descriptor drops the lock. The file stays: removing it
    // would let a third process lock a new file while a second still waits
    // on the old one.
    if (m_handle >= 0)
        ::close(m_handle);
}

QString JobLock::filePath(const QString& folder, qint64 jobId)
{
    return joinPath(folder, QStringLiteral("corvane-job-%1.lock").arg(jobId));
}

JobLock::Taken JobLock::tryAcquire(const QString& folder, qint64 jobId)
{
    Taken taken;
    OwnFile::createFolder(folder);
    // Private and never through a link: the holder truncates the file to
    // write its process id.
    OwnFile file = OwnFile::open(filePath(folder, jobId), OwnFile::Access::readWrite);
    if (!file.isOpen()) {
        taken.error = file.error();
        return taken;
    }
    // flock, not fcntl: an fcntl lock belongs to the process, so a second
    // holder in the same process would be granted it.
    const int handle = file.takeHandle();
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        char text[32] = {};
        const ssize_t got = ::pread(handle, text, sizeof text - 1, 0);
        taken.holderPid = got > 0 ? QByteArray(text, int(got)).trimmed().toLongLong() : 0;
        ::close(handle);
        return taken;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(handle, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(handle, pid.constData(), size_t(pid.size()), 0);
    }
    taken.lock = JobLock(handle);
    return taken;
}

}  // namespace corvane::platform
