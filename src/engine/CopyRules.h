#pragma once

#include <chrono>

namespace corvane {

class SyncJob;

// The job's copy options that reach the analysis and the copies.
//
// copySecurityAttributes: besides the permission bits and (as root) the
// owner, which every copy carries over anyway, a file takes its source's
// POSIX ACLs and extended attributes: the `user.` namespace and the two ACL
// attributes always, `trusted.` and `security.` when the process may set
// them (SecurityAttributes). A change of only these makes the file differ.
//
// copyLockedFiles: Linux has no locks that keep a reader out, so the option
// is about files that keep changing while they are copied (a log being
// written, a download): such a copy is tried again up to
// ChangingSourceRetries::maxRetries times, ChangingSourceRetries::delay
// apart, before the file is reported skippedLocked. Without it the file is
// skipped at the first change.
struct CopyRules {
    bool copySecurityAttributes = false;
    bool copyLockedFiles = false;

    bool operator==(const CopyRules& other) const = default;

    static CopyRules of(const SyncJob& job);
    // How many more times a copy whose source changed under it is tried.
    int retriesWhileChanging() const;
};

struct ChangingSourceRetries {
    static constexpr int maxRetries = 3;
    // A few seconds: long enough for a short burst of writes to end.
    static constexpr std::chrono::milliseconds delay{3000};
};

}  // namespace corvane
