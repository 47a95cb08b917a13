// Work spread over several threads for one call: the calling thread and up to `threads - 1` workers
// run the same body, and the call returns only when every one of them has finished, so nothing of
// the library runs or waits in a queue after it. Windows: the system thread pool (the library starts
// no threads of its own and links no thread runtime); elsewhere: std::thread. Each body runs under
// the library's defined floating-point modes and behind an exception barrier. Caller's thread plus
// the workers.
#pragma once

#include <cstdint>

namespace vek {

// Calls body(context) on the caller's thread and on `threads - 1` more (threads <= 1: on the
// caller's alone; fewer when the platform cannot give that many). False when any call threw: the
// others have still finished, and what they wrote is to be thrown away.
bool RunInParallel(int threads, void (*body)(void* context), void* context);

// Gives the processor to another thread: for a thread that waits on the others' work.
void GiveUpProcessor();

// The processors the machine offers the process, at least 1: the default number of threads.
int ProcessorCount();

}  // namespace vek
