// A stdio stream that closes itself: the one owner of a FILE* in the file code. Caller's thread.
#pragma once

#include <cstdio>

namespace quenfel {

class StdioFile {
 public:
  StdioFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}
  ~StdioFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  std::FILE* get() const { return file_; }

  // Flushes and closes; false when buffered data could not be written.
  bool Close() {
    std::FILE* file = file_;
    file_ = nullptr;
    return file != nullptr && std::fclose(file) == 0;
  }

 private:
  std::FILE* file_;
};

}  // namespace quenfel
