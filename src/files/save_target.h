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

// A number that differs between processes, so that two processes saving the same name at once
// never share a file beside it.
unsigned long CurrentProcessNumber();

}  // namespace quenfel
