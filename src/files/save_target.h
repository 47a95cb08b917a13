// The platform's part of a file save (and of a load that meets one): what kind of thing a path names, the
// limits of a name made beside it, carrying the target's properties over to the file that replaces it, and
// the replacement itself. Windows and POSIX forms in save_target_win.cpp and save_target_posix.cpp. Caller's
// thread; no state.
#pragma once

#include <cstddef>

namespace quenfel {

enum class SaveTargetKind {
  kMissing,      // nothing by that name yet (or the folder is missing: the open will tell)
  kRegularFile,  // a plain file, which a save replaces by a complete new one
  kOther,        // a device, a pipe, a link, or whatever cannot be classified: written directly
};

// Told from the path's form and the file system's attributes; nothing is opened.
SaveTargetKind ClassifySaveTarget(const char* path);

// Whether the plain file at `path` can be opened for writing, tried without changing it: false
// where an open for writing is refused (read-only, no access, held by a program that does not share
// writing). A save that would be refused leaves the file untouched.
bool OpenableForWriting(const char* path);

// The length of the folder part of `path`, its last separator included (0 for a bare name).
size_t FolderPartLength(const char* path);

// Whether a file of this name can be made: the whole path within the platform's path limit, and
// its last component within the limit of a name.
bool NameWithinLimits(const char* path);

// After a failed creation of a file (errno as fopen left it): the file system has no room for one
// more file, no space or no free inode. A direct write of the target would then fail part-way.
bool NoRoomForNewFile(int error);

// Gives `written` what the target's readers and owner rely on besides its bytes: its attributes,
// and on Windows its security (explicit access entries) and alternate streams. False when that
// cannot be done; the target is then not replaced by `written`.
bool CarryOverFileProperties(const char* target, const char* written);

enum class ReplaceOutcome {
  kReplaced,
  kBusy,    // the target is open elsewhere without sharing its deletion (a viewer, an indexer)
  kFailed,  // anything else; `written` still exists
};

// Moves the file `written` over `target`, replacing it in one step.
ReplaceOutcome ReplaceWithWrittenFile(const char* written, const char* target);

void RemoveWrittenFile(const char* path);

// After a failed open (errno as fopen left it): the file is there but held by another handle whose
// sharing excludes this open for now.
bool OpenRefusedForSharing(int error);

// Gives the processor away for a moment before a busy target is tried again: the gaps between the
// opens of a reader in a loop are short, so the attempts come often.
void PauseBeforeRetry();

// Numbers of the calling process and thread: a file written beside a target carries both, so that
// saves of the same name made at the same time, by two processes or two threads, never share one.
unsigned long CurrentProcessNumber();
unsigned long CurrentThreadNumber();

}  // namespace quenfel
