// SaveWholeFile: write beside, then replace. Caller's thread.
#include "files/safe_save.h"

#include "files/save_target.h"
#include "files/stdio_file.h"

namespace quenfel {
namespace {

// Room for the target's path and the companion's suffix; longer paths are written directly.
constexpr size_t kCompanionPathBytes = 1024;

bool WriteTo(const char* path, FileContentWriter write, const void* content) {
  StdioFile file(path, "wb");
  if (!file) return false;
  const bool written = write(file.get(), content);
  return file.Close() && written;
}

// "<target>.<process>-<thread>.qftmp" beside the target, in the same folder, so that the move stays
// within one file system. One thread saves one file at a time, so the name is its own while the
// save lasts. False when it does not fit.
bool CompanionPath(const char* target, char (&companion)[kCompanionPathBytes]) {
  const int length = std::snprintf(companion, sizeof companion, "%s.%lu-%lu.qftmp", target,
                                   CurrentProcessNumber(), CurrentThreadNumber());
  return length > 0 && static_cast<size_t>(length) < sizeof companion;
}

}  // namespace

int32_t SaveWholeFile(const char* path, FileContentWriter write, const void* content) {
  if (path == nullptr || write == nullptr) return 0;
  const SaveTargetKind kind = ClassifySaveTarget(path);
  if (kind == SaveTargetKind::kOther) return WriteTo(path, write, content) ? 1 : 0;
  if (kind == SaveTargetKind::kRegularFile) {
    // Opening for appending changes nothing, and refuses where an open for writing would.
    StdioFile probe(path, "ab");
    if (!probe) return 0;
  }
  char companion[kCompanionPathBytes];
  if (!CompanionPath(path, companion)) return WriteTo(path, write, content) ? 1 : 0;
  {
    StdioFile file(companion, "wb");
    if (!file) return WriteTo(path, write, content) ? 1 : 0;
    const bool written = write(file.get(), content);
    if (!file.Close() || !written) {
      RemoveWrittenFile(companion);
      return 0;
    }
  }
  if (!ReplaceWithWrittenFile(companion, path)) {
    RemoveWrittenFile(companion);
    return 0;
  }
  return 1;
}

}  // namespace quenfel
