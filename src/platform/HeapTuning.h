#pragma once

namespace corvane::platform {

// Hands the memory freed inside the C library's heaps back to the system.
// Each thread allocates from a heap of its own, and what one thread frees
// stays in its heap: when a thread drains a large structure another thread
// built (the analysis compares a tree scanned on its own thread), the memory
// it frees cannot serve what it allocates meanwhile, and the two would add
// up. Called every few thousand entries of such a drain, it keeps the peak
// at what one heap would reach (39 MiB for the no-change analysis of 100,000
// files, 47 MiB without). One shared heap would do the same, but its lock is
// then fought over by the copy workers (12,000 waits and 20 % of the time of
// a 100,000-file first mirror on 2 cores). Does nothing where the C library
// has no such call.
void returnFreedHeapMemory();

}  // namespace corvane::platform
