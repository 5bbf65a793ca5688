/*
 * Takes a job's two copy options and turns the locked-files one into 3 retries or none.
 */
#include "engine/CopyRules.h"

#include "store/SyncJob.h"

namespace corvane {

CopyRules CopyRules::of(const SyncJob& job)
{
    return CopyRules{job.copySecurityAttributes(), job.copyLockedFiles()};
}

int CopyRules::retriesWhileChanging() const
{
    return copyLockedFiles ? ChangingSourceRetries::maxRetries : 0;
}

}  // namespace corvane
