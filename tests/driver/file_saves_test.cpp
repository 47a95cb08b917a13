// Saves through the exports on the platform's file system: a save over an earlier file, to a device
// (written, never replaced), and on a full file system (FullDisk, run by full_disk.sh on a small
// tmpfs that it mounts; skipped in the ordinary run). Test thread.
#include <gtest/gtest.h>
#include <quenfel.h>

#include <cstdlib>
#include <filesystem>

#include "driver_test_support.h"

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

// The Windows path of the full file system that full_disk.sh mounted, or empty.
std::string FullDiskFolder() {
  const char* folder = std::getenv("QUENFEL_FULL_DISK_DIR");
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

}  // namespace
}  // namespace quenfel
