// The 512-byte template file: layout, round trip, short and long files, failures.
#include "files/template_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace quenfel {
namespace {

using testing::Pattern;

class TemplateFileTest : public testing::TempDirTest {};

TEST_F(TemplateFileTest, SavedFileIsTheTemplateVerbatim) {
  const auto path = PathOf("t.dat");
  WriteBytes(path, Pattern(2000, 4));  // an older, longer file is replaced
  const auto featureTemplate = Pattern(512, 1);
  ASSERT_EQ(SaveFeatureTemplateFile(featureTemplate.data(), path.c_str()), 1);
  EXPECT_EQ(ReadBytes(path), featureTemplate);
  std::vector<uint8_t> loaded(512, 0);
  ASSERT_EQ(LoadFeatureTemplateFile(path.c_str(), loaded.data()), 1);
  EXPECT_EQ(loaded, featureTemplate);
}

TEST_F(TemplateFileTest, LoadTakesAsManyLeadingBytesAsTheFileHoldsUpTo512) {
  for (size_t size : {0, 1, 100, 511, 512, 513, 4096}) {
    const auto path = PathOf("t" + std::to_string(size));
    const auto file = Pattern(size, 2);
    WriteBytes(path, file);
    std::vector<uint8_t> loaded(512, 0xFF);
    ASSERT_EQ(LoadFeatureTemplateFile(path.c_str(), loaded.data()), 1) << size;
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(loaded[i], i < size ? file[i] : 0xFF) << size << " byte " << i;
  }
}

TEST_F(TemplateFileTest, FailuresTouchNothing) {
  const std::vector<uint8_t> before(512, 0xAB);
  auto featureTemplate = before;
  EXPECT_EQ(LoadFeatureTemplateFile(PathOf("missing").c_str(), featureTemplate.data()), 0);
  EXPECT_EQ(LoadFeatureTemplateFile(nullptr, featureTemplate.data()), 0);
  EXPECT_EQ(featureTemplate, before);
  EXPECT_EQ(SaveFeatureTemplateFile(nullptr, PathOf("t").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("t")));
  EXPECT_EQ(SaveFeatureTemplateFile(featureTemplate.data(), nullptr), 0);
  EXPECT_EQ(SaveFeatureTemplateFile(featureTemplate.data(), PathOf("no/dir/t").c_str()), 0);
}

}  // namespace
}  // namespace quenfel
