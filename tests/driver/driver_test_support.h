// Helpers of the driver's Windows tests: the test program's folder, a quenfel.ini beside it, a
// scratch directory, and Quenfel.dll loaded the way a host loads it. Test thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quenfel::testing {

inline std::string ExeDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, length);
  return s.substr(0, s.rfind('\\'));
}

// quenfel.ini beside the test program for one test, removed afterwards.
class ScopedConfig {
 public:
  explicit ScopedConfig(const std::string& text) { Write(text); }
  ~ScopedConfig() { DeleteFileA(Path().c_str()); }
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

  static std::string Path() { return ExeDirectory() + "\\quenfel.ini"; }
  void Write(const std::string& text) const {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
  }
};

// A fresh directory for one test, removed afterwards; also the current directory while it exists.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quenfel_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    SetCurrentDirectoryA(path_.string().c_str());
  }
  ~ScratchDirectory() {
    SetCurrentDirectoryA(previous_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  std::string previous_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Quenfel.dll from the test program's folder, loaded once for the whole run.
inline HMODULE QuenfelDll() {
  static const HMODULE module = LoadLibraryA((ExeDirectory() + "\\Quenfel.dll").c_str());
  return module;
}

template <typename Function>
Function Export(const char* symbol) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(QuenfelDll(), symbol)));
}

template <typename Function>
Function ExportByOrdinal(int ordinal) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(QuenfelDll(), MAKEINTRESOURCEA(ordinal))));
}

}  // namespace quenfel::testing
