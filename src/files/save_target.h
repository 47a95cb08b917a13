// The platform's part of a file save: what kind of thing a path names, and replacing a file by one
// written beside it. Windows and POSIX forms in save_target_win.cpp and save_target_posix.cpp.
// Caller's thread; no state.
#pragma once

namespace quenfel {

enum class SaveTargetKind {
  kMissing,      // nothing by that name yet (or the folder is missing: the open will tell)
  kRegularFile,  // a plain file, which a save replaces by a complete new one
  kOther,        // a device, a pipe, a link, or whatever cannot be classified: written directly
};

SaveTargetKind ClassifySaveTarget(const char* path);

// Moves the file `written` over `target`, replacing it in one step. False when it cannot; `written`
// then still exists.
bool ReplaceWithWrittenFile(const char* written, const char* target);

void RemoveWrittenFile(const char* path);

// Numbers of the calling process and thread: a file written beside a target carries both, so that
// saves of the same name made at the same time, by two processes or two threads, never share one.
unsigned long CurrentProcessNumber();
unsigned long CurrentThreadNumber();

}  // namespace quenfel
