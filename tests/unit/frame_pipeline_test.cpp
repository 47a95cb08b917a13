// Frame normalisation and resampling: bit-exact cases of the geometry (row and column numbers,
// edges, the pixels that never matter), the whole pipeline and ResampleBilinear against a plain
// reference written straight from the arithmetic, and the resampler's corner and clipping rules.
#include "image/frame_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "capture/frame_delivery.h"
#include "image/capture_finger_image.h"
#include "support/allocation_hook.h"

namespace quenfel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(random());
  return b;
}

// ---- The plain reference: every step as written, no shortcut. ----

int32_t ReferenceSample(const uint8_t* pixel, int32_t x, int32_t y, float fx, float fy, int32_t w,
                        int32_t h) {
  const int32_t dx = x + 1 <= w - 1 ? 1 : 0;
  const int32_t dy = y + 1 <= h - 1 ? 1 : 0;
  const double p00 = pixel[0], p10 = pixel[dx], p01 = pixel[dy * w], p11 = pixel[dy * w + dx];
  const double v =
      (p00 * (1.0 - static_cast<double>(fy)) + p01 * static_cast<double>(fy)) *
          (1.0 - static_cast<double>(fx)) +
      (p10 * (1.0 - static_cast<double>(fy)) + p11 * static_cast<double>(fy)) * static_cast<double>(fx);
  if (v < 0 || std::isnan(v)) return 0;
  if (v > 255) return 255;
  return static_cast<int32_t>(v);
}

int32_t ReferenceResample(const uint8_t* src, int32_t left, int32_t top, int32_t width, int32_t height,
                          int32_t w, int32_t h, uint8_t* dst, int32_t dw, int32_t dh) {
  if (left > w - 1 || top > h - 1) return 0;
  width = std::min(width, w - left);
  height = std::min(height, h - top);
  const float sx = static_cast<float>(width) / static_cast<float>(dw);
  const float sy = static_cast<float>(height) / static_cast<float>(dh);
  for (int32_t i = 0; i < dh; ++i) {
    for (int32_t j = 0; j < dw; ++j) {
      const double py = static_cast<double>(i) * static_cast<double>(sy);
      const int32_t yi = static_cast<int32_t>(py);
      const float fy = static_cast<float>(py - yi);
      const double px = static_cast<double>(j) * static_cast<double>(sx);
      const int32_t xi = static_cast<int32_t>(px);
      const float fx = static_cast<float>(px - xi);
      const int32_t x = left + xi, y = top + yi;
      *dst++ = static_cast<uint8_t>(ReferenceSample(src + y * w + x, x, y, fx, fy, w, h));
    }
  }
  return 1;
}

Bytes ReferenceNormalise(const Bytes& raw, int32_t nativeQvgaMode) {
  Bytes work(raw), qvga(76'800), crop(kCropBytes), image(kFingerImageBytes);
  for (int r = 0; r < 240; ++r)
    for (int k = 0; k < 320; ++k)
      qvga[320 * r + k] = nativeQvgaMode == 1 ? work[320 * r + k] : work[1280 * r + 2 * k];
  for (int r = 0; r < 240; ++r)
    for (int k = 0; k < 320; ++k) work[320 * r + k] = qvga[320 * (239 - r) + k];
  for (int r = 0; r < 236; ++r)
    for (int k = 0; k < 272; ++k) crop[272 * r + k] = work[320 * (r + 4) + 24 + k];
  ReferenceResample(crop.data(), 0, 0, 272, 236, 272, 236, image.data(), 256, 304);
  return image;
}

// ---- Helpers for the fixed geometry. ----

Bytes ResampleWindow(const Bytes& crop) {
  Bytes image(kFingerImageBytes, 0xEE);
  EXPECT_EQ(ResampleBilinear(crop.data(), 0, 0, 272, 236, 272, 236, image.data(), 256, 304), 1);
  return image;
}

Bytes Normalise(const Bytes& raw, int32_t mode) {
  Bytes work(kNormaliseWorkBytes), image(kFingerImageBytes);
  NormaliseFrame(raw.data(), mode, work.data(), image.data());
  return image;
}

uint8_t At(const Bytes& image, int32_t row, int32_t column) { return image[256 * row + column]; }

TEST(FramePipeline, AWindowOfRowNumbersGivesEachRowItsSourceRow) {
  Bytes crop(kCropBytes);
  for (int y = 0; y < 236; ++y) std::memset(crop.data() + 272 * y, y, 272);
  const Bytes image = ResampleWindow(crop);
  const struct {
    int32_t row;
    uint8_t value;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {100, 77}, {302, 234}, {303, 235}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    for (int j = 0; j < 256; ++j) ASSERT_EQ(At(image, c.row, j), c.value) << "column " << j;
  }
}

TEST(FramePipeline, AWindowOfColumnNumbersGivesEachColumnSeventeenSixteenths) {
  Bytes crop(kCropBytes, 255);
  for (int y = 0; y < 236; ++y)
    for (int x = 0; x < 256; ++x) crop[272 * y + x] = static_cast<uint8_t>(x);
  const Bytes image = ResampleWindow(crop);
  EXPECT_EQ(At(image, 0, 16), 17);
  EXPECT_EQ(At(image, 0, 240), 255);
  for (int i = 0; i < 304; ++i)
    for (int j = 0; j <= 240; ++j) ASSERT_EQ(At(image, i, j), 17 * j / 16) << "row " << i << " column " << j;
}

TEST(FramePipeline, CornerAndEdgeRowsBlendTheirNeighboursExactly) {
  const Bytes crop = Random(kCropBytes, 11);
  const Bytes image = ResampleWindow(crop);
  EXPECT_EQ(At(image, 0, 0), crop[0]);
  EXPECT_EQ(At(image, 0, 1), (15 * crop[1] + crop[2]) / 16);
  const uint8_t* lastRow = crop.data() + 272 * 235;  // row 303 reads it, its lower neighbour is itself
  for (int j = 0; j < 256; ++j) {
    const int m = j % 16, u = lastRow[17 * j / 16], w = lastRow[17 * j / 16 + 1];
    ASSERT_EQ(At(image, 303, j), ((16 - m) * u + m * w) / 16) << "column " << j;
  }
}

TEST(FramePipeline, AUniformRedGivesAUniformImageInBothFrameSizes) {
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const int32_t pixels = mode == 1 ? 76'800 : 307'200;
    Bytes rgb(3 * static_cast<size_t>(pixels));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = i % 3 == 2 ? 30 : static_cast<uint8_t>(i * 7);
    Bytes raw(kFrameBufferBytes, 0);
    ExtractInvertedRed(rgb.data(), pixels, raw.data());
    const Bytes image = Normalise(raw, mode);
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], 225) << i;
  }
}

TEST(FramePipeline, OnlyTheWindowsPixelsOfTheFrameMatter) {
  const struct {
    int32_t mode, row, column;
    bool matters;
  } cases[] = {
      {0, 470, 48, true},   {0, 470, 590, true},  {0, 0, 48, true},     {0, 471, 48, false},
      {0, 470, 49, false},  {0, 469, 100, false}, {0, 100, 101, false}, {0, 472, 100, false},
      {0, 479, 300, false}, {0, 200, 46, false},  {0, 200, 592, false}, {0, 200, 639, false},
      {1, 235, 24, true},   {1, 0, 295, true},    {1, 236, 100, false}, {1, 239, 100, false},
      {1, 100, 23, false},  {1, 100, 296, false},
  };
  for (const int32_t mode : {0, 1}) {
    const Bytes raw = Random(kFrameBufferBytes, 12 + mode);
    const Bytes before = Normalise(raw, mode);
    const int32_t width = mode == 1 ? 320 : 640;
    for (const auto& c : cases) {
      if (c.mode != mode) continue;
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " row " << c.row << " column " << c.column);
      Bytes changed = raw;
      changed[width * c.row + c.column] ^= 0x80;
      EXPECT_EQ(Normalise(changed, mode) != before, c.matters);
    }
  }
  // The delivered pixel in column 48 of row 470 is output pixel (0, 0).
  Bytes raw(kFrameBufferBytes, 9);
  raw[640 * 470 + 48] = 200;
  EXPECT_EQ(Normalise(raw, 0)[0], 200);
}

TEST(FramePipeline, MatchesThePlainReferenceOnRandomFramesOfBothSizes) {
  for (const int32_t mode : {0, 1}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " seed " << seed);
      Bytes raw = Random(kFrameBufferBytes, 100 * seed + mode);
      if (mode == 1) std::fill(raw.begin() + 76'800, raw.end(), 0);
      ASSERT_EQ(Normalise(raw, mode), ReferenceNormalise(raw, mode));
    }
  }
}

TEST(ResampleBilinear, MatchesThePlainReferenceOnRandomGeometries) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const int32_t w = 1 + random() % 60, h = 1 + random() % 60;
    const int32_t left = random() % w, top = random() % h;
    const int32_t width = 1 + random() % 70, height = 1 + random() % 70;
    const int32_t dw = 1 + random() % 90, dh = 1 + random() % 90;
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " rect " << left << "," << top << " " << width
                                      << "x" << height << " to " << dw << "x" << dh);
    const Bytes src = Random(static_cast<size_t>(w * h), round);
    Bytes expected(static_cast<size_t>(dw * dh)), actual(expected.size()), fallback(expected.size());
    ReferenceResample(src.data(), left, top, width, height, w, h, expected.data(), dw, dh);
    ASSERT_EQ(ResampleBilinear(src.data(), left, top, width, height, w, h, actual.data(), dw, dh), 1);
    ASSERT_EQ(actual, expected);
    testing::FailNextNothrowArrayAllocation();  // no room for the tables: pixel by pixel, same bytes
    ASSERT_EQ(ResampleBilinear(src.data(), left, top, width, height, w, h, fallback.data(), dw, dh), 1);
    ASSERT_EQ(fallback, expected);
  }
  testing::ResetAllocationHook();
}

TEST(ResampleBilinear, CornerOutsideTheSourceOrEmptyDestination) {
  const Bytes src = Random(20 * 10, 6);
  const struct {
    const char* what;
    int32_t left, top, dw, dh, result;
    bool writes;
  } cases[] = {
      {"left at the width", 20, 0, 4, 4, 0, false},      {"top at the height", 0, 10, 4, 4, 0, false},
      {"last column and row", 19, 9, 4, 4, 1, true},     {"zero destination width", 0, 0, 0, 4, 1, false},
      {"zero destination height", 0, 0, 4, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dst(64, 0xEE);
    EXPECT_EQ(ResampleBilinear(src.data(), c.left, c.top, 8, 8, 20, 10, dst.data(), c.dw, c.dh), c.result);
    EXPECT_EQ(dst != Bytes(64, 0xEE), c.writes);
  }
  Bytes dst(16);
  EXPECT_EQ(ResampleBilinear(nullptr, 0, 0, 4, 4, 20, 10, dst.data(), 4, 4), 0);
  EXPECT_EQ(ResampleBilinear(src.data(), 0, 0, 4, 4, 20, 10, nullptr, 4, 4), 0);
}

TEST(ResampleBilinear, ARectangleWiderThanTheRoomIsClippedToTheSource) {
  const Bytes src = Random(20 * 10, 7);
  Bytes clipped(12 * 6), wide(12 * 6);
  ResampleBilinear(src.data(), 14, 3, 6, 7, 20, 10, clipped.data(), 12, 6);
  ResampleBilinear(src.data(), 14, 3, 50, 70, 20, 10, wide.data(), 12, 6);
  EXPECT_EQ(wide, clipped);
}

TEST(SampleBilinear, EdgesAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A 2 x 2 source; `at` picks the pixel the sample starts from.
  const struct {
    const char* what;
    uint8_t source[4];
    int32_t x, y;
    float fx, fy;
    int32_t result;
  } cases[] = {
      {"interior, half way across", {0, 255, 0, 255}, 0, 0, 0.5f, 0.0f, 127},
      {"interior, a quarter down", {0, 0, 200, 200}, 0, 0, 0.0f, 0.25f, 50},
      {"right edge: its own value", {0, 255, 0, 255}, 1, 0, 0.5f, 0.0f, 255},
      {"bottom edge: its own value", {0, 0, 10, 200}, 1, 1, 0.0f, 0.75f, 200},
      {"not a number", {0, 255, 0, 255}, 0, 0, nan, 0.0f, 0},
      {"negative blend clamps to 0", {0, 255, 0, 255}, 0, 0, -1.0f, 0.0f, 0},
      {"blend above 255 clamps to 255", {255, 0, 255, 0}, 0, 0, -1.0f, 0.0f, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SampleBilinear(c.source + 2 * c.y + c.x, c.x, c.y, c.fx, c.fy, 2, 2), c.result);
  }
}

}  // namespace
}  // namespace quenfel
