// The image functions on generated images and on the sample sets: finger presence verdicts, skin
// classification (also of copies made drier or wetter), extraction writing nothing when it fails,
// reading no more than one image, and background cutting in memory and in files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "test_images.h"
#include "vek_algorithm.h"

namespace vek::testing {
namespace {

// Grey dilation (thinner dark ridges) or erosion (thicker), then lighter or darker.
Image Transformed(const Image& img, bool drier) {
  Image out(img.size());
  for (int y = 0; y < 304; ++y) {
    for (int x = 0; x < 256; ++x) {
      int v = drier ? 0 : 255;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int u = img[std::clamp(y + dy, 0, 303) * 256 + std::clamp(x + dx, 0, 255)];
          v = drier ? std::max(v, u) : std::min(v, u);
        }
      }
      out[y * 256 + x] = static_cast<uint8_t>(drier ? v + (255 - v) * 35 / 100 : v * 65 / 100);
    }
  }
  return out;
}

// Two impressions of every finger of every set (the benchmark reports the rates over all of them).
std::vector<Image> SomeSamples() {
  std::vector<Image> all;
  for (const std::string& set : SampleSets()) {
    for (int f = 101; f <= 110; ++f) {
      for (int i : {1, 5}) {
        if (auto img = Sample(set, f, i)) all.push_back(*img);
      }
    }
  }
  return all;
}

TEST(FingerPresence, NoFingerOnGeneratedPlates) {
  struct Case {
    const char* what;
    Image image;
    int code;
  };
  const Case cases[] = {{"white", Uniform(255), VEK_FINGER_EMPTY_PLATE},
                        {"black", Uniform(0), VEK_FINGER_DARK_PLATE},
                        {"noise", Noise(3), VEK_FINGER_NO_RIDGES},
                        {"gradient", Gradient(), VEK_FINGER_EMPTY_PLATE}};
  for (const Case& c : cases) {
    Image img = c.image;
    EXPECT_EQ(IsValidFinger(img.data()), c.code) << c.what;
    uint8_t t[VEK_TEMPLATE_SIZE];
    std::memset(t, 0xA5, sizeof t);
    EXPECT_EQ(GenChar(img.data(), t), 0) << c.what;
    EXPECT_TRUE(std::all_of(t, t + sizeof t, [](uint8_t b) { return b == 0xA5; })) << c.what << ": written";
    EXPECT_EQ(CutRudimental_NoUpdataFile(img.data()), 0) << c.what;
    EXPECT_EQ(img, c.image) << c.what << ": changed";
  }
  EXPECT_EQ(IsValidFinger(nullptr), VEK_FINGER_NO_IMAGE);
  EXPECT_EQ(GenChar(nullptr, nullptr), 0);
  EXPECT_EQ(FingerImageType(nullptr), VEK_SKIN_NORMAL);
}

TEST(FingerPresence, SamplePrintsAreFingers) {
  const std::vector<Image> all = SomeSamples();
  if (all.empty()) GTEST_SKIP() << "sample sets absent";
  int fingers = 0;
  for (Image img : all) {
    const int code = IsValidFinger(img.data());
    fingers += code == VEK_FINGER_USABLE || code == VEK_FINGER_LOW_QUALITY;
  }
  EXPECT_GE(fingers * 100, 97 * static_cast<int>(all.size()));
}

TEST(SkinType, SamplesMostlyNormalAndTransformedCopiesDryOrWet) {
  const std::vector<Image> all = SomeSamples();
  if (all.empty()) GTEST_SKIP() << "sample sets absent";
  int normal = 0, dry = 0, wet = 0, normalSeen = 0;
  for (const Image& original : all) {
    Image img = original;
    const int type = FingerImageType(img.data());
    EXPECT_EQ(img, original) << "FingerImageType changed the image";
    if (type != VEK_SKIN_NORMAL) continue;
    ++normal;
    // Every other normal print is made drier and wetter.
    if (normalSeen++ % 2) continue;
    Image d = Transformed(original, true), w = Transformed(original, false);
    dry += FingerImageType(d.data()) == VEK_SKIN_DRY;
    wet += FingerImageType(w.data()) == VEK_SKIN_WET;
  }
  const int tried = (normal + 1) / 2;
  EXPECT_GE(normal * 100, 80 * static_cast<int>(all.size()));
  EXPECT_GE(dry * 100, 85 * tried) << dry << " of " << tried;
  EXPECT_GE(wet * 100, 90 * tried) << wet << " of " << tried;
}

TEST(Extraction, DeterministicAndReadsOneImageOnly) {
  auto sample = Sample("FVC2002_DB1_B", 101, 1);
  if (!sample) GTEST_SKIP() << "sample sets absent";
  // An exact-size heap buffer: a read past 77,824 bytes is caught by the address sanitizer.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[VEK_IMAGE_SIZE]);
  std::memcpy(exact.get(), sample->data(), VEK_IMAGE_SIZE);
  std::vector<uint8_t> padded(87500, 0);  // the driver's file buffer: image, then a zero tail
  std::memcpy(padded.data(), sample->data(), VEK_IMAGE_SIZE);
  uint8_t a[VEK_TEMPLATE_SIZE], b[VEK_TEMPLATE_SIZE];
  ASSERT_GT(GenChar(exact.get(), a), 0);
  ASSERT_GT(GenChar(padded.data(), b), 0);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(std::memcmp(exact.get(), sample->data(), VEK_IMAGE_SIZE), 0) << "GenChar changed the image";
}

std::vector<uint8_t> BmpOf(const Image& img) {
  std::vector<uint8_t> f(1078 + VEK_IMAGE_SIZE, 0);
  const uint32_t fields[][2] = {{10, 1078}, {14, 40}, {18, 256}, {22, 304}};
  f[0] = 'B';
  f[1] = 'M';
  for (auto [off, v] : fields) {
    for (int i = 0; i < 4; ++i) f[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  f[26] = 1;
  f[28] = 8;
  for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<uint8_t>(i);
  for (int r = 0; r < 304; ++r) std::memcpy(&f[1078 + (303 - r) * 256], &img[r * 256], 256);
  return f;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(Cutting, FileAndMemoryAgreeAndBadFilesStayUntouched) {
  auto sample = Sample("FVC2000_DB1_B", 103, 2);
  if (!sample) GTEST_SKIP() << "sample sets absent";
  Image memory = *sample;
  const int area = CutRudimental_NoUpdataFile(memory.data());
  ASSERT_GT(area, 0);
  const int white = static_cast<int>(std::count(memory.begin(), memory.end(), 255));
  EXPECT_GE(white, VEK_IMAGE_SIZE - area) << "the background is painted white";
  for (size_t i = 0; i < memory.size(); ++i) {
    if (memory[i] != 255) {
      ASSERT_EQ(memory[i], (*sample)[i]) << "the print itself is kept";
    }
  }

  const auto dir = std::filesystem::temp_directory_path() /
                   ("vek_cut_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const auto good = dir / "print.bmp";
  WriteFile(good, BmpOf(*sample));
  EXPECT_EQ(CutRudimental(good.string().c_str()), area);
  const auto after = ReadFile(good);
  ASSERT_EQ(after.size(), 78902u);
  EXPECT_EQ(after, BmpOf(memory));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> wrongWidth = BmpOf(*sample);
  wrongWidth[19] = 0;  // width 0 instead of 256
  std::vector<uint8_t> longer = BmpOf(*sample);
  longer.push_back(0);
  const Case bad[] = {{"short", std::vector<uint8_t>(5000, 7)},
                      {"wrong width", wrongWidth},
                      {"longer", longer},
                      {"no print", BmpOf(Uniform(255))}};
  for (const Case& c : bad) {
    const auto path = dir / "bad.bmp";
    WriteFile(path, c.bytes);
    EXPECT_EQ(CutRudimental(path.string().c_str()), 0) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
  }
  EXPECT_EQ(CutRudimental((dir / "missing.bmp").string().c_str()), 0);
  EXPECT_EQ(CutRudimental(nullptr), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vek::testing
