// The 512-byte template: round trip and rejection of every kind of damage, through the codec and
// through the exported comparison and search.
#include "template_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "vek_algorithm.h"

namespace vek {
namespace {

FingerprintTemplate Sample() {
  FingerprintTemplate t;
  t.quality = 77;
  t.fingerType = 2;
  t.areaBlocks = 900;
  t.coarseMask[0] = 0x5A;
  t.coarseMask[37] = 0x81;
  t.signature[0] = 0x8000000000000001ull;
  t.signature[15] = 0x0123456789ABCDEFull;
  // Every cell value, including 16 in the last cell (whose bits end the packed field exactly).
  for (int i = 0; i < kOrientationCells; ++i) t.orientation[i] = static_cast<uint8_t>((i * 5) % 17);
  t.orientation[kOrientationCells - 1] = 16;
  for (int i = 0; i < kOrientationCells; ++i)
    t.period[i] = t.orientation[i] ? static_cast<uint8_t>(i % 8) : 0;
  for (int i = 0; i < kTemplateMaxMinutiae; ++i) {
    t.minutiae.push_back(
        {static_cast<int16_t>(i * 3), static_cast<int16_t>(303 - i * 3), static_cast<uint8_t>(i * 7),
         i % 2 ? MinutiaType::kBifurcation : MinutiaType::kEnding, static_cast<uint8_t>(i % 64)});
  }
  return t;
}

TEST(TemplateCodec, RoundTripKeepsEveryField) {
  const FingerprintTemplate t = Sample();
  const auto bytes = EncodeTemplate(t);
  FingerprintTemplate d;
  ASSERT_TRUE(DecodeTemplate(bytes.data(), d));
  EXPECT_EQ(d.quality, t.quality);
  EXPECT_EQ(d.fingerType, t.fingerType);
  EXPECT_EQ(d.areaBlocks, t.areaBlocks);
  EXPECT_EQ(d.coarseMask, t.coarseMask);
  EXPECT_EQ(d.signature, t.signature);
  EXPECT_EQ(d.minutiae, t.minutiae);
  EXPECT_EQ(d.orientation, t.orientation);
  EXPECT_EQ(d.period, t.period);
  EXPECT_EQ(EncodeTemplate(d), bytes);
}

TEST(TemplateCodec, RejectsDamage) {
  const auto good = EncodeTemplate([] {
    FingerprintTemplate t = Sample();
    t.minutiae.resize(40);
    return t;
  }());
  // Each case damages the template and, unless it says otherwise, restores a valid checksum so that
  // the field checks themselves are exercised.
  struct Case {
    const char* what;
    std::function<void(std::array<uint8_t, kTemplateSize>&)> damage;
    bool fixChecksum;
  };
  const Case cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }, true},
      {"version", [](auto& b) { b[2] = kTemplateVersion + 1; }, true},
      {"checksum", [](auto& b) { b[300] ^= 1; }, false},
      {"count beyond the slots", [](auto& b) { b[3] = kTemplateMaxMinutiae + 1; }, true},
      {"count above the stored minutiae", [](auto& b) { b[3] = 39; }, true},
      {"quality", [](auto& b) { b[8] = 101; }, true},
      {"finger type", [](auto& b) { b[9] = 3; }, true},
      {"area", [](auto& b) { b[10] = 0xFF, b[11] = 0xFF; }, true},
      {"reserved header", [](auto& b) { b[13] = 1; }, true},
      {"impressions in a single-impression template", [](auto& b) { b[12] = 2; }, true},
      {"reserved after mask", [](auto& b) { b[55] = 1; }, true},
      {"unused slot", [](auto& b) { b[431] = 1; }, true},
      {"orientation cell above 16", [](auto& b) { b[432] = 0x11; }, true},  // cell 0 = 17
      {"period without orientation", [](auto& b) { b[482] = 1; }, true},    // cell 0 has none

      {"row beyond the image", [](auto& b) { b[184 + 1] = 0xFF, b[184 + 2] |= 1; }, true},
  };
  for (const Case& c : cases) {
    auto b = good;
    c.damage(b);
    if (c.fixChecksum) {
      const uint32_t crc = Crc32(&b[8], kTemplateSize - 8);
      for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    FingerprintTemplate d;
    EXPECT_FALSE(DecodeTemplate(b.data(), d)) << c.what;
    auto g = good;
    EXPECT_EQ(Match2Fp(b.data(), g.data()), 0) << c.what;
    EXPECT_EQ(Match2Fp(g.data(), b.data()), 0) << c.what;
    int32_t best = 7;
    EXPECT_EQ(QuickSort(b.data(), g.data(), 1, 0, &best), 0) << c.what;
    EXPECT_EQ(best, -1) << c.what;
  }
}

// A template as format version 1 wrote it: the same header, mask and signature, then up to 82
// minutia slots running to the last byte, and no orientation field.
std::array<uint8_t, kTemplateSize> FirstVersion(const FingerprintTemplate& t, size_t count) {
  std::array<uint8_t, kTemplateSize> b = EncodeTemplate(t);
  b[2] = 1;
  b[3] = static_cast<uint8_t>(count);
  std::fill(b.begin() + 184, b.end(), 0);
  for (size_t i = 0; i < count; ++i) {
    const Minutia& m = t.minutiae[i % t.minutiae.size()];
    const uint32_t v = static_cast<uint32_t>(m.x & 0xFF) | static_cast<uint32_t>(m.y & 0x1FF) << 8 |
                       static_cast<uint32_t>(m.direction) << 17 | static_cast<uint32_t>(m.type) << 25 |
                       static_cast<uint32_t>(m.reliability & 0x3F) << 26;
    for (int k = 0; k < 4; ++k) b[184 + 4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  const uint32_t crc = Crc32(&b[8], kTemplateSize - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return b;
}

TEST(TemplateCodec, FirstVersionTemplatesStillLoad) {
  const FingerprintTemplate t = Sample();
  FingerprintTemplate d;
  // More minutiae than the current format holds, in the slots where version 1 kept them.
  ASSERT_TRUE(DecodeTemplate(FirstVersion(t, 82).data(), d));
  ASSERT_EQ(d.minutiae.size(), 82u);
  for (size_t i = 0; i < 82; ++i) EXPECT_EQ(d.minutiae[i], t.minutiae[i % t.minutiae.size()]) << i;
  EXPECT_EQ(d.orientation, (std::array<uint8_t, kOrientationCells>{}));
  EXPECT_EQ(d.period, (std::array<uint8_t, kOrientationCells>{}));
  EXPECT_EQ(d.signature, t.signature);
  auto b = FirstVersion(t, 82);
  EXPECT_GT(Match2Fp(b.data(), b.data()), 0);

  // Its own limits hold: no more than 82 minutiae, nothing behind the last one.
  auto tooMany = FirstVersion(t, 82);
  tooMany[3] = 83;
  const uint32_t crc = Crc32(&tooMany[8], kTemplateSize - 8);
  for (int i = 0; i < 4; ++i) tooMany[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  EXPECT_FALSE(DecodeTemplate(tooMany.data(), d));
  auto trailing = FirstVersion(t, 40);
  trailing[500] = 1;
  const uint32_t crc2 = Crc32(&trailing[8], kTemplateSize - 8);
  for (int i = 0; i < 4; ++i) trailing[4 + i] = static_cast<uint8_t>(crc2 >> (8 * i));
  EXPECT_FALSE(DecodeTemplate(trailing.data(), d));
}

// A merged template (format 3): the merged frame's coordinates, the impressions byte, reliability
// in five bits; its own limits are checked like those of format 2.
TEST(TemplateCodec, MergedFrameTemplatesRoundTripAndKeepTheirLimits) {
  FingerprintTemplate t = Sample();
  t.wideFrame = true;
  t.impressions = 3;
  t.areaBlocks = 2736;
  for (size_t i = 0; i < t.minutiae.size(); ++i) {
    Minutia& m = t.minutiae[i];
    m.x = static_cast<int16_t>(383 - 6 * i), m.y = static_cast<int16_t>(455 - 7 * i);
    m.reliability = static_cast<uint8_t>((2 * i) % 64);
  }
  const auto bytes = EncodeTemplate(t);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[12], 3);
  FingerprintTemplate d;
  ASSERT_TRUE(DecodeTemplate(bytes.data(), d));
  EXPECT_TRUE(d.wideFrame);
  EXPECT_EQ(d.impressions, 3);
  EXPECT_EQ(d.minutiae, t.minutiae);
  EXPECT_EQ(d.orientation, t.orientation);
  EXPECT_EQ(EncodeTemplate(d), bytes);

  struct Case {
    const char* what;
    std::function<void(std::array<uint8_t, kTemplateSize>&)> damage;
  };
  const Case cases[] = {
      {"no impressions", [](auto& b) { b[12] = 0; }},
      {"more impressions than a merge takes", [](auto& b) { b[12] = 6; }},
      {"reserved header", [](auto& b) { b[13] = 1; }},
      {"area beyond the merged frame", [](auto& b) { b[10] = 0xB1, b[11] = 0x0A; }},    // 2737
      {"column beyond the merged frame", [](auto& b) { b[184] = 0x80, b[185] |= 1; }},  // x = 384
      {"row beyond the merged frame",
       [](auto& b) { b[185] = (b[185] & 1) | 0x90, b[186] |= 3; }},  // y >= 456
  };
  for (const Case& c : cases) {
    auto b = bytes;
    c.damage(b);
    const uint32_t crc = Crc32(&b[8], kTemplateSize - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    EXPECT_FALSE(DecodeTemplate(b.data(), d)) << c.what;
  }
}

TEST(TemplateCodec, Crc32OfKnownText) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

}  // namespace
}  // namespace vek
