// FPGetFeatrue's path rules and its hand-over to the algorithm, through the loaded Quenfel.dll with
// the scanner closed: each case lays out files so that only the right composed path opens the
// expected image (the file system here ignores letter case, as Windows does).
#include <gtest/gtest.h>
#include <quenfel.h>

#include <cstring>

#include "algo_double_state.h"
#include "driver_test_support.h"

namespace quenfel {
namespace {

using algo_double::AlgoDouble;
using algo_double::ScriptResults;
using testing::Export;

class TemplateAcquisition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testing::QuenfelDll(), nullptr);
    algo_double::ResetAlgoDouble();
    AlgoDouble().snapshotBytes = algo_double::kSnapshotMaxBytes;
  }

  void SaveImage(const std::string& name, uint8_t fill) const {
    const std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES, fill);
    const auto save = Export<int32_t(WINAPI*)(const uint8_t*, const char*)>("QFSaveFingerToFile");
    ASSERT_EQ(save(image.data(), scratch_.PathOf(name).c_str()), 1) << name;
  }

  static bool GetFeature(const char* name, uint8_t* featureTemplate) {
    return Export<FPGetFeatrueProc>(FPGetFeatrueSymbol)(featureTemplate, name);
  }

  // The image GenChar was last given, as the fill byte it carries; -1 when it was not uniform.
  static int ImageSeenByGenChar() {
    const uint8_t* seen = AlgoDouble().lastImage[algo_double::kGenChar];
    for (int i = 1; i < QUENFEL_IMAGE_BYTES; ++i)
      if (seen[i] != seen[0]) return -1;
    return seen[0];
  }

  testing::ScratchDirectory scratch_;
};

TEST_F(TemplateAcquisition, NameIsJoinedToTheCurrentDirectoryWithTheBmpRule) {
  std::filesystem::create_directory(scratch_.PathOf("d.bmp"));
  SaveImage("plain.bmp", 0x10);  // decoy: "plain"
  SaveImage("plain", 0x11);
  SaveImage("kept.bmp", 0x20);
  SaveImage("kept.bmp.bmp", 0x21);
  SaveImage("upper.BMP.bmp", 0x30);
  SaveImage("upper.bmp", 0x31);
  SaveImage("x.bmp.old.bmp", 0x40);
  SaveImage("x.bmp.old", 0x41);
  SaveImage("d.bmp\\y.bmp", 0x50);
  SaveImage("d.bmp\\y.bmp.bmp", 0x51);
  SaveImage(".bmp", 0x60);
  const struct {
    const char* name;
    int expectedFill;
  } cases[] = {
      {"plain", 0x10},     {"kept.bmp", 0x20},     {"upper.BMP", 0x30},
      {"x.bmp.old", 0x40}, {"d.bmp\\y.bmp", 0x50}, {"", 0x60},
  };
  for (const auto& c : cases) {
    uint8_t featureTemplate[QUENFEL_TEMPLATE_BYTES] = {};
    ASSERT_TRUE(GetFeature(c.name, featureTemplate)) << '"' << c.name << '"';
    EXPECT_EQ(ImageSeenByGenChar(), c.expectedFill) << '"' << c.name << '"';
    EXPECT_EQ(featureTemplate[0], AlgoDouble().templateFill);
    EXPECT_EQ(AlgoDouble().log[AlgoDouble().logCount - 1].args[1],
              reinterpret_cast<uintptr_t>(featureTemplate));
  }
}

TEST_F(TemplateAcquisition, GenCharGetsEveryRowInPlaceAndZerosBehindTheImage) {
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES);
  for (int r = 0; r < QUENFEL_IMAGE_HEIGHT; ++r)
    std::memset(image.data() + r * QUENFEL_IMAGE_WIDTH, r % 251 + 1, QUENFEL_IMAGE_WIDTH);
  const auto save = Export<int32_t(WINAPI*)(const uint8_t*, const char*)>("QFSaveFingerToFile");
  ASSERT_EQ(save(image.data(), scratch_.PathOf("rows.bmp").c_str()), 1);
  uint8_t featureTemplate[QUENFEL_TEMPLATE_BYTES];
  ASSERT_TRUE(GetFeature("rows", featureTemplate));
  const uint8_t* seen = AlgoDouble().lastImage[algo_double::kGenChar];
  EXPECT_EQ(std::memcmp(seen, image.data(), image.size()), 0);
  for (int i = QUENFEL_IMAGE_BYTES; i < algo_double::kSnapshotMaxBytes; ++i) ASSERT_EQ(seen[i], 0) << i;
}

TEST_F(TemplateAcquisition, FailuresReturnFalseAndLeaveTheTemplateAlone) {
  SaveImage("present.bmp", 0x70);
  const std::string absolute = scratch_.PathOf("present.bmp");  // still goes behind the directory
  const std::string tooLong(300, 'n');
  const std::string fitsOnlyWithoutSuffix(259 - scratch_.Path().size() - 1 - 2, 'm');
  for (const char* name : {"missing", absolute.c_str(), tooLong.c_str(), fitsOnlyWithoutSuffix.c_str()}) {
    uint8_t featureTemplate[QUENFEL_TEMPLATE_BYTES];
    std::memset(featureTemplate, 0xC3, sizeof featureTemplate);
    EXPECT_FALSE(GetFeature(name, featureTemplate)) << name;
    EXPECT_EQ(featureTemplate[0], 0xC3);
    EXPECT_EQ(featureTemplate[QUENFEL_TEMPLATE_BYTES - 1], 0xC3);
  }
  EXPECT_EQ(AlgoDouble().calls[algo_double::kGenChar], 0) << "no image, no extraction";

  ScriptResults(algo_double::kGenChar, {0});
  uint8_t featureTemplate[QUENFEL_TEMPLATE_BYTES];
  EXPECT_FALSE(GetFeature("present", featureTemplate)) << "GenChar made no template";
  EXPECT_EQ(AlgoDouble().calls[algo_double::kGenChar], 1);
}

// Without a name the image comes from the sensor; with the scanner closed that read times out, and
// extraction still runs on the zeroed work buffer: GenChar's verdict decides.
TEST_F(TemplateAcquisition, WithoutANameTheSensorReadFeedsGenChar) {
  for (int32_t verdict : {1, 0}) {
    ScriptResults(algo_double::kGenChar, {verdict});
    uint8_t featureTemplate[QUENFEL_TEMPLATE_BYTES];
    EXPECT_EQ(GetFeature(nullptr, featureTemplate), verdict != 0);
  }
  EXPECT_EQ(AlgoDouble().calls[algo_double::kGenChar], 2);
}

}  // namespace
}  // namespace quenfel
