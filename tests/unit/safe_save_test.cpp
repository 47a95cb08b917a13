// Saving whole files: a save replaces a plain file only once it is complete, leaves an earlier file
// intact when it fails, and writes devices, pipes and links directly instead of replacing them.
#include "files/safe_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "files/image_file.h"
#include "files/template_file.h"
#include "temp_dir.h"

namespace quenfel {
namespace {

using testing::Pattern;

class SafeSaveTest : public testing::TempDirTest {
 protected:
  // Every name in the scratch folder: a failed or finished save leaves nothing beside its target.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(PathOf("")).parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Writes half the content, then fails, as a disk that fills up part-way does.
bool FailingWriter(std::FILE* file, const void* content) {
  std::fwrite(content, 1, 256, file);
  return false;
}

bool TemplateWriter(std::FILE* file, const void* content) {
  return std::fwrite(content, 1, 512, file) == 512;
}

struct SaveCase {
  const char* name;
  size_t bytes;  // of the content
  int32_t (*save)(const uint8_t* content, const char* path);
  size_t fileBytes;
};

const SaveCase kSaveCases[] = {
    {"image", kImageFilePixelBytes, SaveFingerImageFile, static_cast<size_t>(kImageFileBytes)},
    {"template", kFeatureTemplateBytes, SaveFeatureTemplateFile, static_cast<size_t>(kFeatureTemplateBytes)},
};

TEST_F(SafeSaveTest, SavesReplaceEarlierFilesAndLeaveNothingBeside) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.name);
    const auto path = PathOf(c.name);
    WriteBytes(path, Pattern(100'000, 3));  // an earlier, longer file
    chmod(path.c_str(), 0640);
    const auto content = Pattern(c.bytes, 9);
    ASSERT_EQ(c.save(content.data(), path.c_str()), 1);
    EXPECT_EQ(ReadBytes(path).size(), c.fileBytes);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the new file keeps the permissions of the one it replaced";
    ASSERT_EQ(c.save(content.data(), PathOf(std::string("new-") + c.name).c_str()), 1);  // no earlier file
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"image", "new-image", "new-template", "template"}));
}

TEST_F(SafeSaveTest, AFailedSaveLeavesTheEarlierFileIntact) {
  const auto path = PathOf("t.dat");
  const auto earlier = Pattern(700, 5);
  WriteBytes(path, earlier);
  const auto content = Pattern(512, 1);
  EXPECT_EQ(SaveWholeFile(path.c_str(), FailingWriter, content.data()), 0);
  EXPECT_EQ(ReadBytes(path), earlier);
  EXPECT_EQ(SaveWholeFile(PathOf("none").c_str(), FailingWriter, content.data()), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"t.dat"}) << "no file beside, no half-written new file";
}

TEST_F(SafeSaveTest, PipesAndLinksAreWrittenThroughNotReplaced) {
  const auto fifo = PathOf("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    uint8_t buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      received.insert(received.end(), buffer, buffer + n);
    close(fd);
  });
  const auto content = Pattern(512, 2);
  EXPECT_EQ(SaveWholeFile(fifo.c_str(), TemplateWriter, content.data()), 1);
  reader.join();
  EXPECT_EQ(received, content);
  struct stat status {};
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  const auto target = PathOf("target");
  const auto link = PathOf("link");
  WriteBytes(target, Pattern(50, 1));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(SaveWholeFile(link.c_str(), TemplateWriter, content.data()), 1);
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadBytes(target), content);
}

// Threads saving the same name at once each write a file of their own beside it: every save
// succeeds, the target always holds one whole template, and nothing is left beside it.
TEST_F(SafeSaveTest, SavesOfOneNameFromSeveralThreadsAtOnceStayWhole) {
  const auto path = PathOf("t.dat");
  std::vector<std::vector<uint8_t>> contents;
  for (uint32_t t = 0; t < 8; ++t) contents.push_back(Pattern(512, t));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const auto& content : contents)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (SaveFeatureTemplateFile(content.data(), path.c_str()) != 1) ++failures;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NE(std::find(contents.begin(), contents.end(), ReadBytes(path)), contents.end());
  EXPECT_EQ(Names(), std::vector<std::string>{"t.dat"});
}

// A name of 250 characters leaves no room in the folder for "<name>.<process>-<thread>.qftmp": the
// file beside gets a short name of its own, and the save still replaces the target.
TEST_F(SafeSaveTest, ALongNameGetsAShortNameBeside) {
  const auto path = PathOf(std::string(250, 'n'));
  WriteBytes(path, Pattern(700, 5));
  const ino_t earlier = [&] {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
  }();
  const auto content = Pattern(512, 1);
  ASSERT_EQ(SaveWholeFile(path.c_str(), TemplateWriter, content.data()), 1);
  EXPECT_EQ(ReadBytes(path), content);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_NE(status.st_ino, earlier) << "replaced, not written in place";
  EXPECT_EQ(Names(), std::vector<std::string>{std::string(250, 'n')});
}

TEST_F(SafeSaveTest, TargetsThatCannotBeWrittenGiveZero) {
  const auto content = Pattern(512, 2);
  EXPECT_EQ(SaveWholeFile(PathOf("no/dir/t").c_str(), TemplateWriter, content.data()), 0);
  EXPECT_EQ(SaveWholeFile(PathOf("").c_str(), TemplateWriter, content.data()), 0);  // a folder
  EXPECT_EQ(SaveWholeFile(nullptr, TemplateWriter, content.data()), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quenfel
