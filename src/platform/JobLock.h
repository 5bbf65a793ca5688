#pragma once

#include <QString>

#include <optional>

namespace corvane::platform {

// One run per job across processes: an exclusive lock on the file
// "corvane-job-{id}.lock" in the store's folder. The system releases it when
// the process ends, however it ends, so a killed run never leaves a job
// locked. The holder's process id is written into the file for whoever finds
// it taken. Two holders inside one process exclude each other too.
class JobLock {
public:
    JobLock(JobLock&& other) noexcept;
    JobLock& operator=(JobLock&& other) noexcept;
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;
    ~JobLock();

    struct Taken;
    static Taken tryAcquire(const QString& folder, qint64 jobId);

    static QString filePath(const QString& folder, qint64 jobId);

private:
    explicit JobLock(int handle) : m_handle(handle) {}
    int m_handle = -1;
};

struct JobLock::Taken {
    std::optional<JobLock> lock;  // set when this call took it
    qint64 holderPid = 0;         // otherwise the holder's process id, 0 when unknown
    QString error;                // the lock file could not be opened at all
};

}  // namespace corvane::platform
