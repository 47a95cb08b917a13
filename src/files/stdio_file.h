// A stdio stream that closes itself: the one owner of a FILE* in the file code. Caller's thread.
#pragma once

#include <cstdio>

namespace quenfel {

class StdioFile {
 public:
  StdioFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
  explicit StdioFile(std::FILE* file) : file_(file) {}
  ~StdioFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }

  // Flushes and closes; false when any write, the flush or the close failed. The flush and the
  // error flag are checked before closing because some C runtimes report a successful close after
  // the flush inside it failed (a full disk would then pass for a saved file).
  bool Close() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (file == nullptr) return false;
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    return std::fclose(file) == 0 && flushed;
  }

 private:
  std::FILE* file_;
};

}  // namespace quenfel
