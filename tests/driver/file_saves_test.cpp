// Saves through the exports on the platform's file system: a save over an earlier file, to a device
// (written, never replaced), over a file with attributes of its own, over a file that another handle
// holds open, at paths up to the path limit, and on full file systems (FullDisk, run by full_disk.sh
// on small tmpfs mounts of its own, one without space and one without free inodes; skipped in the
// ordinary run). Also the classification of a save target, which opens nothing. Test thread, and the
// threads that hold or read a target meanwhile.
#include <gtest/gtest.h>
#include <quenfel.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/open_file_rename.h"
#include "driver_test_support.h"
#include "files/save_target.h"

namespace quenfel {
namespace {

using testing::Export;
using SaveExport = int32_t(WINAPI*)(const uint8_t*, const char*);

std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed * 101 + i / 256) % 253);
  return bytes;
}

struct SaveCase {
  const char* name;
  const char* symbol;
  size_t contentBytes;
  size_t fileBytes;
};

const SaveCase kSaves[] = {
    {"image", "QFSaveFingerToFile", QUENFEL_IMAGE_BYTES, QUENFEL_IMAGE_FILE_BYTES},
    {"template", "QFSaveFeatureToFile", QUENFEL_TEMPLATE_BYTES, QUENFEL_TEMPLATE_BYTES},
};

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSaves, ReplaceEarlierFilesAndWriteDevicesDirectly) {
  testing::ScratchDirectory scratch;
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.name);
    const auto save = Export<SaveExport>(c.symbol);
    ASSERT_NE(save, nullptr);
    const std::string path = scratch.PathOf(c.name);
    testing::WriteBytes(path, Bytes(100'000, 1));
    const auto content = Bytes(c.contentBytes, 2);
    ASSERT_EQ(save(content.data(), path.c_str()), 1);
    EXPECT_EQ(testing::ReadBytes(path).size(), c.fileBytes);
    // A device by that name is written, as a plain open for writing does; a save that moved a file
    // over it would fail here.
    EXPECT_EQ(save(content.data(), "NUL"), 1);
  }
  EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"image", "template"}));
}

// The file's identity: a replacing save gives the name a new file, a direct write keeps the old one.
uint64_t FileIndex(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// The file's content as a save of `content` writes it (the image file's pixels are its last bytes,
// rows turned over, so the top row ends the file).
bool Holds(const std::string& path, const SaveCase& c, const std::vector<uint8_t>& content) {
  const auto written = testing::ReadBytes(path);
  if (written.size() != c.fileBytes) return false;
  if (c.fileBytes == c.contentBytes) return written == content;
  for (size_t r = 0; r < QUENFEL_IMAGE_BYTES / 256; ++r)
    if (!std::equal(content.begin() + r * 256, content.begin() + (r + 1) * 256,
                    written.end() - (r + 1) * 256))
      return false;
  return true;
}

TEST(FileSaves, AReplacedFileKeepsTheTargetsAttributes) {
  testing::ScratchDirectory scratch;
  const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                         FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL};
  for (const SaveCase& c : kSaves) {
    for (const DWORD attributes : kinds) {
      SCOPED_TRACE(std::string(c.name) + " attributes " + std::to_string(attributes));
      const std::string path = scratch.PathOf(c.name);
      testing::WriteBytes(path, Bytes(1000, 1));
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
      const DWORD before = GetFileAttributesA(path.c_str());
      if ((before & attributes) != (attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL}))
        GTEST_SKIP() << "this file system keeps no such attributes";
      const uint64_t earlier = FileIndex(path);
      const auto content = Bytes(c.contentBytes, 4);
      ASSERT_EQ(Export<SaveExport>(c.symbol)(content.data(), path.c_str()), 1);
      EXPECT_TRUE(Holds(path, c, content));
      EXPECT_NE(FileIndex(path), earlier) << "replaced by a new file, not written in place";
      EXPECT_EQ(GetFileAttributesA(path.c_str()), before);
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"image", "template"}));
}

// Another handle holds the target open without delete sharing, as a viewer or a reader in another
// process does: the file cannot be replaced while it is open. Held for a moment, the save waits and
// replaces it; held for longer than the save waits, the save writes it directly, as a plain write.
TEST(FileSaves, ATargetHeldOpenElsewhereIsSaved) {
  testing::ScratchDirectory scratch;
  struct Holding {
    const char* what;
    DWORD holdMs;  // 0: for the whole save
    bool replaced;
  };
  const Holding holdings[] = {{"held for a moment", 30, true}, {"held throughout", 0, false}};
  for (const SaveCase& c : kSaves) {
    for (const Holding& h : holdings) {
      SCOPED_TRACE(std::string(c.name) + ", " + h.what);
      const std::string path = scratch.PathOf(c.name);
      testing::WriteBytes(path, Bytes(1000, 1));
      const uint64_t earlier = FileIndex(path);
      const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
      std::thread release;
      if (h.holdMs != 0)
        release = std::thread([&] {
          Sleep(h.holdMs);
          CloseHandle(holder);
        });
      const auto content = Bytes(c.contentBytes, 5);
      EXPECT_EQ(Export<SaveExport>(c.symbol)(content.data(), path.c_str()), 1);
      if (release.joinable()) {
        release.join();
      } else {
        CloseHandle(holder);
      }
      EXPECT_TRUE(Holds(path, c, content));
      EXPECT_EQ(FileIndex(path) != earlier, h.replaced);
      EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{c.name}) << "nothing left beside";
      std::filesystem::remove(path);
    }
  }
}

// Two threads save the same file while a third loads it in a loop, as two hosts and a viewer in
// other processes would: every save and every load succeeds, and every load finds one whole file
// that a save wrote.
TEST(FileSaves, SavesFromTwoWritersWhileTheFileIsReadInALoopAllSucceedAndNoReadIsTorn) {
  testing::ScratchDirectory scratch;
  const std::string path = scratch.PathOf("read.bmp");
  const auto save = Export<SaveExport>("QFSaveFingerToFile");
  const auto load = Export<int32_t(WINAPI*)(const char*, uint8_t*)>("QFLoadFingerFromFile");
  std::vector<std::vector<uint8_t>> contents;
  for (uint32_t i = 0; i < 4; ++i) contents.push_back(Bytes(QUENFEL_IMAGE_BYTES, 10 + i));
  ASSERT_EQ(save(contents[0].data(), path.c_str()), 1);
  std::atomic<bool> saving{true};
  std::atomic<int> loads{0}, failedLoads{0}, tornLoads{0}, failedSaves{0};
  std::thread reader([&] {
    std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES);
    while (saving.load()) {
      if (load(path.c_str(), image.data()) != 1) {
        ++failedLoads;
      } else if (std::find(contents.begin(), contents.end(), image) == contents.end()) {
        ++tornLoads;
      }
      ++loads;
    }
  });
  constexpr int kSavesPerWriter = 100;
  auto writer = [&](size_t first) {
    for (int i = 0; i < kSavesPerWriter; ++i)
      if (save(contents[(first + i) % contents.size()].data(), path.c_str()) != 1) ++failedSaves;
  };
  std::thread second(writer, 1);
  writer(2);
  second.join();
  saving.store(false);
  reader.join();
  EXPECT_EQ(failedSaves.load(), 0);
  EXPECT_GT(loads.load(), 0);
  EXPECT_EQ(failedLoads.load(), 0);
  EXPECT_EQ(tornLoads.load(), 0);
  EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"read.bmp"});
}

// Full paths of 247 to 259 characters (259 is the most the narrow path functions take): the save
// writes them, with a long file name (the file beside gets a shorter name) and with a short one in a
// deep folder (no name beside fits: written directly).
TEST(FileSaves, PathsUpToTheLimitAreSaved) {
  testing::ScratchDirectory scratch;
  const std::string base = scratch.Path();
  for (const SaveCase& c : kSaves) {
    for (size_t length = 247; length <= 259; ++length) {
      for (const size_t nameLength : {size_t{40}, size_t{5}}) {
        SCOPED_TRACE(std::string(c.name) + " path length " + std::to_string(length) + " name length " +
                     std::to_string(nameLength));
        const size_t folderLength = length - nameLength - 1;
        ASSERT_GT(folderLength, base.size() + 1);
        const std::string folder = base + "\\" + std::string(folderLength - base.size() - 1, 'd');
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::string path = folder + "\\" + std::string(nameLength, 'n');
        ASSERT_EQ(path.size(), length);
        for (const bool earlier : {false, true}) {
          const auto content = Bytes(c.contentBytes, earlier ? 6 : 7);
          ASSERT_EQ(Export<SaveExport>(c.symbol)(content.data(), path.c_str()), 1);
          EXPECT_TRUE(Holds(path, c, content));
          EXPECT_EQ(NamesIn(folder), std::vector<std::string>{std::string(nameLength, 'n')})
              << "nothing left beside";
        }
        std::filesystem::remove_all(folder);
      }
    }
  }
}

// What the classification asks of the file system, seen through this program's imports (the
// driver's code is linked into it). Attributes of a pipe's name are answered as Windows answers for
// an existing pipe, as a plain file's; the real call would fail under an emulation.
std::vector<std::string>& FileSystemQueries() {
  static std::vector<std::string> queries;
  return queries;
}
using GetFileAttributesFunction = DWORD(WINAPI*)(LPCSTR);
using CreateFileFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
GetFileAttributesFunction RealGetFileAttributes = nullptr;
CreateFileFunction RealCreateFile = nullptr;
DWORD WINAPI RecordingGetFileAttributes(LPCSTR path) {
  FileSystemQueries().push_back(std::string("attributes ") + path);
  const std::string name = path;
  if (name.find("pipe") != std::string::npos) return FILE_ATTRIBUTE_NORMAL;
  return RealGetFileAttributes(path);
}
HANDLE WINAPI RecordingCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
  FileSystemQueries().push_back(std::string("open ") + path);
  return RealCreateFile(path, access, share, security, disposition, flags, model);
}

// Device names are told from their form, before the file system is asked anything: an open of a
// pipe's name would connect to the pipe as its client and take a single-instance pipe from the
// writer the save is for.
TEST(SaveTargets, DevicesAreClassifiedFromTheirNameAlone) {
  const HMODULE self = GetModuleHandleA(nullptr);
  RealGetFileAttributes = reinterpret_cast<GetFileAttributesFunction>(testing::ReplaceImport(
      self, "kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(RecordingGetFileAttributes)));
  RealCreateFile = reinterpret_cast<CreateFileFunction>(testing::ReplaceImport(
      self, "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(RecordingCreateFile)));
  ASSERT_NE(RealGetFileAttributes, nullptr);
  ASSERT_NE(RealCreateFile, nullptr);
  const char* devices[] = {"\\\\.\\pipe\\quenfel-scanner-images", "//./pipe/quenfel-scanner-images",
                           "\\\\.\\COM7", "NUL", "C:\\images\\com1.bmp"};
  std::vector<std::string> misclassified, queried;
  for (const char* device : devices) {
    FileSystemQueries().clear();
    if (ClassifySaveTarget(device) != SaveTargetKind::kOther) misclassified.push_back(device);
    for (const std::string& query : FileSystemQueries()) queried.push_back(query);
  }
  testing::ReplaceImport(self, "kernel32.dll", "GetFileAttributesA",
                         reinterpret_cast<void*>(RealGetFileAttributes));
  testing::ReplaceImport(self, "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(RealCreateFile));
  EXPECT_EQ(misclassified, std::vector<std::string>{});
  EXPECT_EQ(queried, std::vector<std::string>{});
}

// A real single-instance pipe: classifying its name leaves it to its writer.
TEST(SaveTargets, AreClassifiedWithoutOpeningThem) {
  const char* pipeName = "\\\\.\\pipe\\quenfel-classify-test";
  const HANDLE pipe = CreateNamedPipeA(pipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                       1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ClassifySaveTarget(pipeName), SaveTargetKind::kOther);
  EXPECT_EQ(ClassifySaveTarget("//./pipe/quenfel-classify-test"), SaveTargetKind::kOther);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ConnectNamedPipe(pipe, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << "no client came while classifying";
  CancelIo(pipe);
  CloseHandle(overlapped.hEvent);
  CloseHandle(pipe);

  testing::ScratchDirectory scratch;
  testing::WriteBytes(scratch.PathOf("plain.bmp"), Bytes(10, 1));
  const struct {
    std::string path;
    SaveTargetKind kind;
  } cases[] = {
      {scratch.PathOf("plain.bmp"), SaveTargetKind::kRegularFile},
      {"plain.bmp", SaveTargetKind::kRegularFile},  // relative to the current folder
      {scratch.PathOf("none.bmp"), SaveTargetKind::kMissing},
      {scratch.Path(), SaveTargetKind::kOther},
      {"NUL", SaveTargetKind::kOther},
      {scratch.PathOf("com1.bmp"), SaveTargetKind::kOther},
      {"\\\\.\\COM7", SaveTargetKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifySaveTarget(c.path.c_str()), c.kind) << c.path;
}

// A rename through a handle takes the target's name in the NT form, whatever form the full path has.
TEST(SaveTargets, RenamesNameTheirTargetInTheNtForm) {
  const struct {
    const wchar_t* full;
    const wchar_t* nt;
  } cases[] = {
      {L"C:\\images\\a.bmp", L"\\??\\C:\\images\\a.bmp"},
      {L"\\\\server\\share\\a.bmp", L"\\??\\UNC\\server\\share\\a.bmp"},
      {L"\\\\?\\C:\\images\\a.bmp", L"\\??\\C:\\images\\a.bmp"},
      {L"\\\\?\\UNC\\server\\share\\a.bmp", L"\\??\\UNC\\server\\share\\a.bmp"},
  };
  for (const auto& c : cases) {
    wchar_t name[64];
    ASSERT_TRUE(NtName(c.full, name, std::size(name)));
    EXPECT_EQ(std::wstring(name), c.nt);
  }
  wchar_t small[8];
  EXPECT_FALSE(NtName(L"C:\\images\\a.bmp", small, std::size(small)));
}

// The Windows path of a full file system that full_disk.sh mounted (the folder named by `variable`),
// or empty.
std::string FullDiskFolder(const char* variable = "QUENFEL_FULL_DISK_DIR") {
  const char* folder = std::getenv(variable);
  if (folder == nullptr || *folder == '\0') return {};
  std::string path = folder;
  if (path.front() == '/') path = "Z:" + path;  // Wine shows the Linux root as drive Z:
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  return path;
}

// Fills the file system: 4 KiB blocks until one does not fit, then single bytes.
void FillUp(const std::string& path) {
  std::FILE* filler = std::fopen(path.c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::setvbuf(filler, nullptr, _IONBF, 0);
  const std::vector<uint8_t> block(4096, 0x77);
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
  }
  std::clearerr(filler);
  for (int i = 0; i < 4096 && std::fwrite(block.data(), 1, 1, filler) == 1; ++i) {
  }
  std::fclose(filler);
}

TEST(FullDisk, FailedSavesReportZeroAndKeepEarlierFiles) {
  const std::string folder = FullDiskFolder();
  if (folder.empty()) GTEST_SKIP() << "runs on the full file system that tests/driver/full_disk.sh mounts";
  std::vector<std::vector<uint8_t>> earlier;
  for (const SaveCase& c : kSaves) {
    earlier.push_back(Bytes(c.fileBytes, 7));
    testing::WriteBytes(folder + "\\earlier-" + c.name, earlier.back());
    ASSERT_EQ(testing::ReadBytes(folder + "\\earlier-" + c.name), earlier.back());
  }
  FillUp(folder + "\\filler");
  const auto namesWhenFull = NamesIn(folder);

  for (size_t i = 0; i < std::size(kSaves); ++i) {
    const SaveCase& c = kSaves[i];
    SCOPED_TRACE(c.name);
    const auto save = Export<SaveExport>(c.symbol);
    const auto content = Bytes(c.contentBytes, 3);
    EXPECT_EQ(save(content.data(), (folder + "\\earlier-" + c.name).c_str()), 0);
    EXPECT_EQ(testing::ReadBytes(folder + "\\earlier-" + c.name), earlier[i]) << "the earlier file is intact";
    EXPECT_EQ(save(content.data(), (folder + "\\new-" + c.name).c_str()), 0);
    EXPECT_EQ(NamesIn(folder), namesWhenFull) << "nothing is left beside the targets";
  }

  // With room again the same saves succeed and write the usual bytes.
  ASSERT_TRUE(DeleteFileA((folder + "\\filler").c_str()));
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.name);
    const auto content = Bytes(c.contentBytes, 3);
    const std::string path = folder + "\\earlier-" + c.name;
    ASSERT_EQ(Export<SaveExport>(c.symbol)(content.data(), path.c_str()), 1);
    const auto written = testing::ReadBytes(path);
    ASSERT_EQ(written.size(), c.fileBytes);
    if (c.fileBytes == c.contentBytes) {
      EXPECT_EQ(written, content);
    } else {  // the image's top row ends the file
      EXPECT_TRUE(std::equal(content.begin(), content.begin() + 256, written.end() - 256));
    }
  }
}

// A file system with space left but no free inode: no file can be made beside the target. A direct
// write would empty the earlier file and fail part-way on a disk that is also nearly full; the save
// gives 0 and leaves the earlier file as it was.
TEST(FullDisk, NoInodeForTheFileBesideKeepsEarlierFiles) {
  const std::string folder = FullDiskFolder("QUENFEL_FULL_INODES_DIR");
  if (folder.empty())
    GTEST_SKIP() << "runs on the inode-limited file system that tests/driver/full_disk.sh mounts";
  std::vector<std::vector<uint8_t>> earlier;
  for (const SaveCase& c : kSaves) {
    earlier.push_back(Bytes(c.fileBytes / 2, 8));
    testing::WriteBytes(folder + "\\earlier-" + c.name, earlier.back());
  }
  int fillers = 0;
  for (;; ++fillers) {  // empty files until no inode is left
    std::FILE* filler = std::fopen((folder + "\\f" + std::to_string(fillers)).c_str(), "wb");
    if (filler == nullptr) break;
    std::fclose(filler);
  }
  ASSERT_GT(fillers, 0);
  const auto namesWhenFull = NamesIn(folder);
  for (size_t i = 0; i < std::size(kSaves); ++i) {
    const SaveCase& c = kSaves[i];
    SCOPED_TRACE(c.name);
    const auto content = Bytes(c.contentBytes, 3);
    EXPECT_EQ(Export<SaveExport>(c.symbol)(content.data(), (folder + "\\earlier-" + c.name).c_str()), 0);
    EXPECT_EQ(testing::ReadBytes(folder + "\\earlier-" + c.name), earlier[i]) << "the earlier file is intact";
    EXPECT_EQ(NamesIn(folder), namesWhenFull) << "nothing is left beside the targets";
  }
  // An inode freed: the same saves replace the files.
  ASSERT_TRUE(DeleteFileA((folder + "\\f0").c_str()));
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.name);
    const auto content = Bytes(c.contentBytes, 3);
    const std::string path = folder + "\\earlier-" + c.name;
    ASSERT_EQ(Export<SaveExport>(c.symbol)(content.data(), path.c_str()), 1);
    EXPECT_TRUE(Holds(path, c, content));
  }
}

}  // namespace
}  // namespace quenfel
