// The image file's layout, round trip, and the loader's rule for files of other sizes.
#include "files/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "temp_dir.h"

namespace quenfel {
namespace {

using testing::Pattern;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

class ImageFileTest : public testing::TempDirTest {};

TEST_F(ImageFileTest, HeaderFieldsAndPalette) {
  const auto image = Pattern(kImageFilePixelBytes);
  const auto path = PathOf("a.bmp");
  ASSERT_EQ(SaveFingerImageFile(image.data(), path.c_str()), 1);
  const auto file = ReadBytes(path);
  ASSERT_EQ(file.size(), 78'902u);

  struct Field {
    size_t offset, size;
    uint32_t value;
  };
  const Field fields[] = {{0, 2, 0x4D42}, {2, 4, 0},    {6, 2, 0},  {8, 2, 0},  {10, 4, 1078}, {14, 4, 40},
                          {18, 4, 256},   {22, 4, 304}, {26, 2, 1}, {28, 2, 8}, {30, 4, 0},    {34, 4, 0},
                          {38, 4, 0},     {42, 4, 0},   {46, 4, 0}, {50, 4, 0}};
  for (const auto& f : fields) {
    const uint32_t got = f.size == 2 ? Le16(file, f.offset) : Le32(file, f.offset);
    EXPECT_EQ(got, f.value) << "field at offset " << f.offset;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t expected[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    ASSERT_EQ(std::memcmp(file.data() + 54 + 4 * i, expected, 4), 0) << "palette entry " << i;
  }
  EXPECT_EQ(std::memcmp(file.data() + 566, "\x80\x80\x80\x00", 4), 0);
}

TEST_F(ImageFileTest, RowsAreStoredBottomUpAndReadBackIdentical) {
  const auto image = Pattern(kImageFilePixelBytes, 3);
  const auto path = PathOf("a.bmp");
  ASSERT_EQ(SaveFingerImageFile(image.data(), path.c_str()), 1);
  const auto file = ReadBytes(path);
  ASSERT_EQ(file.size(), 78'902u);
  for (int r = 0; r < 304; ++r) {
    ASSERT_EQ(std::memcmp(file.data() + 1078 + 256 * (303 - r), image.data() + 256 * r, 256), 0)
        << "row " << r;
  }
  std::vector<uint8_t> loaded(kImageFilePixelBytes, 0);
  ASSERT_EQ(LoadFingerImageFile(path.c_str(), loaded.data()), 1);
  EXPECT_EQ(loaded, image);
}

TEST_F(ImageFileTest, TopRowLandsAtTheEndOfTheFile) {
  std::vector<uint8_t> image(kImageFilePixelBytes, 0);
  std::memset(image.data(), 255, 256);
  const auto path = PathOf("a.bmp");
  ASSERT_EQ(SaveFingerImageFile(image.data(), path.c_str()), 1);
  const auto file = ReadBytes(path);
  ASSERT_EQ(file.size(), 78'902u);
  for (size_t i = 1078; i < 78'646; ++i) ASSERT_EQ(file[i], 0) << i;
  for (size_t i = 78'646; i < 78'902; ++i) ASSERT_EQ(file[i], 255) << i;
}

TEST_F(ImageFileTest, SavingOverALongerFileLeavesExactlyTheImageFile) {
  const auto path = PathOf("a.bmp");
  WriteBytes(path, Pattern(200'000));
  const auto image = Pattern(kImageFilePixelBytes, 1);
  ASSERT_EQ(SaveFingerImageFile(image.data(), path.c_str()), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 78'902u);
}

TEST_F(ImageFileTest, FailuresLeaveTheImageUntouched) {
  const auto path = PathOf("a.bmp");
  WriteBytes(path, Pattern(78'902));
  const std::vector<uint8_t> before(kImageFilePixelBytes, 0xAB);
  auto image = before;
  EXPECT_EQ(LoadFingerImageFile(PathOf("missing.bmp").c_str(), image.data()), 0);
  EXPECT_EQ(LoadFingerImageFile(nullptr, image.data()), 0);
  EXPECT_EQ(image, before);
  EXPECT_EQ(LoadFingerImageFile(path.c_str(), nullptr), 0);
  EXPECT_EQ(SaveFingerImageFile(nullptr, PathOf("b.bmp").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("b.bmp")));
  EXPECT_EQ(SaveFingerImageFile(image.data(), nullptr), 0);
  EXPECT_EQ(SaveFingerImageFile(image.data(), PathOf("no/such/dir/a.bmp").c_str()), 0);
}

// Rows are counted from the end of the file, whatever its size: for every size, destination byte
// (r, c) is file byte size - 256 (r + 1) + c when that lies inside the file, and keeps its old value
// when it would lie before the start.
class ImageFileSizeTest : public testing::TempDirTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ImageFileSizeTest, RowsComeFromTheEndOfTheFile) {
  const size_t size = GetParam();
  const auto file = Pattern(size, 9);
  const auto path = PathOf("a.bmp");
  WriteBytes(path, file);
  std::vector<uint8_t> image(kImageFilePixelBytes, 0xFF);  // the pattern never holds 0xFF
  ASSERT_EQ(LoadFingerImageFile(path.c_str(), image.data()), 1);
  for (long r = 0; r < 304; ++r) {
    for (long c = 0; c < 256; ++c) {
      const long at = static_cast<long>(size) - 256 * (r + 1) + c;
      const uint8_t expected = at >= 0 ? file[at] : 0xFF;
      ASSERT_EQ(image[r * 256 + c], expected) << "row " << r << " column " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageFileSizeTest,
                         ::testing::Values(0, 1, 255, 256, 257, 256 * 10 + 17, 77'823, 77'824, 78'901, 78'902,
                                           78'905, 300'000));

}  // namespace
}  // namespace quenfel
