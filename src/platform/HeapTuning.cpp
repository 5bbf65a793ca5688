/*
 * Asks glibc to release free heap memory; elsewhere the call is empty.
 */
#include "platform/HeapTuning.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace corvane::platform {

void returnFreedHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace corvane::platform
