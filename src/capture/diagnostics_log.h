// The diagnostics log: the capture code's messages appended, one line each with its local time and
// process id, to the file that [Diagnostics] LogFile of quenfel.ini names. Nothing is written when it
// names none. Host thread; several processes may share one log.
#pragma once

#include <cstdint>

namespace quenfel {

// A log that has reached this size is moved aside (its name with ".old" appended, replacing an older
// one) before the next line is written, so that a host which retries a failing open for months
// keeps at most twice this much on disk.
inline constexpr uint64_t kDiagnosticsLogLimitBytes = 1024 * 1024;

// Appends `line` (without a line break) to the diagnostics log, if quenfel.ini names one. Whatever
// goes wrong (no file named, a folder that does not exist, no access, a full disk) is ignored: the
// log never changes what a call returns. Allocates nothing.
// Several writers (threads, processes) may find the log full at once; only the file a writer saw
// full is moved aside, checked by its identity (volume and file index) and moved through a handle
// of that very file, so a log that another writer has just begun is never moved over the history.
void AppendToDiagnosticsLog(const char* line);

// One append of a finished entry (`bytes` bytes, line break included) to the log at `path`, with
// its rotation. `whileFull`, when set, runs after the log was seen full and before it is moved
// aside, with `context`: a test runs another writer there.
void AppendEntryToLog(const char* path, const char* entry, uint32_t bytes, void (*whileFull)(void*),
                      void* context);

}  // namespace quenfel
