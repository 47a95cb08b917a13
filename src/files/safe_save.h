// Saving a whole file so that a failed save leaves the file that was there before intact: the bytes
// go to a new file beside the target, which replaces the target only once every byte is written.
// Portable stdio code over the platform part in save_target.h; caller's thread, no shared state.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quenfel {

// Writes the file's content to an open binary stream from its start; false when a write fails.
using FileContentWriter = bool (*)(std::FILE* file, const void* content);

// How long a save keeps trying to replace a target that another program holds open without
// sharing its deletion (a viewer, an indexer, a virus scanner, a reader in another process).
inline constexpr int kBusyTargetRetryMs = 250;

// 1 when the file at `path` holds exactly what `write` wrote, 0 otherwise.
// - A plain file, or no file yet: written beside the target, then moved over it; the new file
//   takes the target's attributes (and on Windows its security and alternate streams). A failed
//   write or move removes the file beside and leaves the target as it was. A plain file that
//   cannot be opened for writing (read-only, locked) gives 0 untouched, as an open for writing would.
// - A target held open elsewhere without delete sharing is tried again for up to
//   kBusyTargetRetryMs; if it is still held then, it is written directly, as a plain write would.
// - Anything else by that name (a device, a pipe, a link): written directly, never replaced.
// - No room for the file beside (no space, no free inode): 0, the target untouched.
// - Where no file can be made beside the target for another reason (a folder that refuses new
//   files, no name beside that fits the path limit), or the target's properties cannot be given to
//   it (security that cannot be read), the target is written directly.
// A direct write that fails part-way can leave the target damaged: the promise that a failed save
// leaves the earlier file intact holds for the replacing saves.
// Nothing is ever left beside the target.
int32_t SaveWholeFile(const char* path, FileContentWriter write, const void* content);

// fopen(path, "rb"), tried again for up to kBusyTargetRetryMs while the file is held by a program
// that does not let it be read now: at the instant a save replaces a file, the rename holds the new
// one with delete access, which an open that does not share deletion (any fopen) must wait out.
// Null when the file cannot be opened.
std::FILE* OpenWholeFileForReading(const char* path);

}  // namespace quenfel
