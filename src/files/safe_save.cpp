// SaveWholeFile: write beside, then replace. Caller's thread.
#include "files/safe_save.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "files/save_target.h"
#include "files/stdio_file.h"

namespace quenfel {
namespace {

// Room for the target's path and the companion's suffix; whether the name fits the platform is
// NameWithinLimits' matter.
constexpr size_t kCompanionPathBytes = 1024;

bool WriteTo(const char* path, FileContentWriter write, const void* content) {
  StdioFile file(path, "wb");
  if (!file) return false;
  const bool written = write(file.get(), content);
  return file.Close() && written;
}

int32_t WriteDirectly(const char* path, FileContentWriter write, const void* content) {
  return WriteTo(path, write, content) ? 1 : 0;
}

bool Fits(int length) { return length > 0 && static_cast<size_t>(length) < kCompanionPathBytes; }

// The file beside the target, in the same folder so that the move stays within one file system:
// "<target>.<process>-<thread>.qftmp", which says whose it is; where that name is too long for the
// platform, "<folder>~qf<process>-<thread>.qftmp". One thread saves one file at a time, so the name
// is its own while the save lasts. False when neither fits.
bool CompanionPath(const char* target, char (&companion)[kCompanionPathBytes]) {
  const unsigned long process = CurrentProcessNumber(), thread = CurrentThreadNumber();
  if (Fits(std::snprintf(companion, sizeof companion, "%s.%lu-%lu.qftmp", target, process, thread)) &&
      NameWithinLimits(companion))
    return true;
  const int folder = static_cast<int>(FolderPartLength(target));
  return Fits(std::snprintf(companion, sizeof companion, "%.*s~qf%lu-%lu.qftmp", folder, target, process,
                            thread)) &&
         NameWithinLimits(companion);
}

std::chrono::steady_clock::time_point BusyDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTargetRetryMs);
}

// Replaces the target, trying again while another program holds it open, up to kBusyTargetRetryMs.
ReplaceOutcome ReplaceRetryingWhileBusy(const char* written, const char* target) {
  const auto deadline = BusyDeadline();
  for (;;) {
    const ReplaceOutcome outcome = ReplaceWithWrittenFile(written, target);
    if (outcome != ReplaceOutcome::kBusy || std::chrono::steady_clock::now() >= deadline) return outcome;
    PauseBeforeRetry();
  }
}

}  // namespace

std::FILE* OpenWholeFileForReading(const char* path) {
  const auto deadline = BusyDeadline();
  for (;;) {
    std::FILE* file = std::fopen(path, "rb");
    if (file != nullptr || !OpenRefusedForSharing(errno) || std::chrono::steady_clock::now() >= deadline)
      return file;
    PauseBeforeRetry();
  }
}

int32_t SaveWholeFile(const char* path, FileContentWriter write, const void* content) {
  if (path == nullptr || write == nullptr) return 0;
  const SaveTargetKind kind = ClassifySaveTarget(path);
  if (kind == SaveTargetKind::kOther) return WriteDirectly(path, write, content);
  if (kind == SaveTargetKind::kRegularFile && !OpenableForWriting(path)) return 0;
  char companion[kCompanionPathBytes];
  if (!CompanionPath(path, companion)) return WriteDirectly(path, write, content);
  {
    StdioFile file(companion, "wb");
    if (!file) return NoRoomForNewFile(errno) ? 0 : WriteDirectly(path, write, content);
    const bool written = write(file.get(), content);
    if (!file.Close() || !written) {
      RemoveWrittenFile(companion);
      return 0;
    }
  }
  if (kind == SaveTargetKind::kRegularFile && !CarryOverFileProperties(path, companion)) {
    RemoveWrittenFile(companion);
    return WriteDirectly(path, write, content);  // in place, the target keeps what it has
  }
  switch (ReplaceRetryingWhileBusy(companion, path)) {
    case ReplaceOutcome::kReplaced:
      return 1;
    case ReplaceOutcome::kBusy:
      RemoveWrittenFile(companion);
      return WriteDirectly(path, write, content);  // held open for longer: as a plain write
    case ReplaceOutcome::kFailed:
      break;
  }
  RemoveWrittenFile(companion);
  return 0;
}

}  // namespace quenfel
