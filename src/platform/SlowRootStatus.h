#pragma once

#include "platform/RootStatus.h"

namespace corvane::platform {

// A root status whose queries about one folder (and everything below it)
// block for a while before they are answered, as on a network share that
// stopped answering; the rest are answered at once by `inner`. For tests and
// benchmarks (put in place with replaceRootStatus), to show that the window
// does not wait for such a call.
class SlowRootStatus final : public RootStatus {
public:
    SlowRootStatus(const RootStatus& inner, QString slowFolder, int delayMs)
        : m_inner(inner), m_slowFolder(std::move(slowFolder)), m_delayMs(delayMs)
    {
    }

    EntryKind kindOf(const QString& path) const override;
    bool liesOnVolume(const QString& path, const QString& volumeRoot) const override;

private:
    void waitIfSlow(const QString& path) const;

    const RootStatus& m_inner;
    QString m_slowFolder;
    int m_delayMs;
};

}  // namespace corvane::platform
