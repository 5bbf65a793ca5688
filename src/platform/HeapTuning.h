#pragma once

namespace corvane::platform {

// Lets every thread of the process allocate from one heap. By default the C
// library gives each thread that allocates its own heap, and memory one
// thread frees stays in that heap for that thread: an analysis scans the two
// trees on two threads and hands the result to a third, and the memory the
// scans free then cannot serve the rest of the analysis (about 4 MiB at
// 100,000 files, a tenth of the whole). Small allocations are served from
// per-thread caches anyway, so the shared heap's lock is seldom taken. Call
// first thing in main, before any thread starts. Does nothing where the C
// library has no such setting.
void useOneHeapForAllThreads();

}  // namespace corvane::platform
