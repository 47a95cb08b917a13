// Saving a whole file so that a failed save leaves the file that was there before intact: the bytes
// go to a new file beside the target, which replaces the target only once every byte is written.
// Portable stdio code over the platform part in save_target.h; caller's thread, no shared state.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quenfel {

// Writes the file's content to an open binary stream from its start; false when a write fails.
using FileContentWriter = bool (*)(std::FILE* file, const void* content);

// 1 when the file at `path` holds exactly what `write` wrote, 0 otherwise.
// - A plain file, or no file yet: written beside the target, then moved over it. A failed write or
//   move removes the file beside and leaves the target as it was. A plain file that cannot be opened
//   for writing (read-only, locked) gives 0 untouched, as an open for writing would.
// - Anything else by that name (a device, a pipe, a link): written directly, never replaced.
// - Where no file can be made beside the target (a folder that refuses new files, a name too long
//   for a companion), the target is written directly, as a plain open for writing would.
int32_t SaveWholeFile(const char* path, FileContentWriter write, const void* content);

}  // namespace quenfel
