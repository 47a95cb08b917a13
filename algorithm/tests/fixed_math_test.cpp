// Deterministic angle arithmetic against libm (tests only: the library itself never calls libm).
#include "fixed_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek {
namespace {

TEST(FixedMath, Atan2MatchesLibmWithinItsResolution) {
  for (int y = -40; y <= 40; y += 3) {
    for (int x = -40; x <= 40; x += 3) {
      if (x == 0 && y == 0) continue;
      double turn = std::atan2(y, x) / (2 * M_PI) * 65536.0;
      if (turn < 0) turn += 65536.0;
      const int got = Atan2Turn16(static_cast<float>(y), static_cast<float>(x));
      int diff = std::abs(got - static_cast<int>(std::lround(turn)) % 65536);
      diff = std::min(diff, 65536 - diff);
      EXPECT_LE(diff, 2) << x << "," << y;
      const int byte = static_cast<int>(std::lround(turn / 256.0)) & 0xFF;
      EXPECT_LE(DirectionDistance(DirectionOfInt(x, y), static_cast<uint8_t>(byte)), 1) << x << "," << y;
    }
  }
}

// The batch form gives exactly the single form, over every vector between two minutiae, in batches
// of every length, and for vectors too long for its fast path.
TEST(FixedMath, DirectionsOfIntEqualsDirectionOfInt) {
  std::vector<int32_t> xs, ys;
  for (int y = -303; y <= 303; ++y) {
    for (int x = -255; x <= 255; ++x) xs.push_back(x), ys.push_back(y);
  }
  for (const int big : {1023, 1024, 5000, 1 << 20}) {
    for (const int small : {0, 1, -7, 600}) {
      xs.push_back(big), ys.push_back(small), xs.push_back(small), ys.push_back(-big);
    }
  }
  std::vector<uint8_t> got(xs.size());
  for (size_t at = 0, batch = 0; at < xs.size(); at += batch) {
    batch = std::min<size_t>(at % 17, xs.size() - at);
    if (batch == 0) batch = 1;
    DirectionsOfInt(&xs[at], &ys[at], &got[at], static_cast<int>(batch));
  }
  for (size_t i = 0; i < xs.size(); ++i)
    ASSERT_EQ(got[i], DirectionOfInt(xs[i], ys[i])) << xs[i] << "," << ys[i];
}

TEST(FixedMath, TablesAndSeries) {
  struct Case {
    uint8_t direction;
    int cos, sin;
  };
  for (const Case& c : {Case{0, 16384, 0}, Case{64, 0, 16384}, Case{128, -16384, 0}, Case{192, 0, -16384},
                        Case{32, 11585, 11585}}) {
    EXPECT_EQ(CosQ14(c.direction), c.cos);
    EXPECT_EQ(SinQ14(c.direction), c.sin);
  }
  for (float x : {0.001f, 0.5f, 1.0f, 2.0f, 7.5f, 100.0f, 65536.0f}) {
    EXPECT_NEAR(NaturalLog(x), std::log(x),
                2e-6 * std::max(1.0, std::fabs(std::log(static_cast<double>(x)))));
  }
  EXPECT_EQ(NaturalLog(0), 0);
  for (float x : {-3.0f, 0.0f, 1.0f, 2.5f}) EXPECT_NEAR(SeriesCos(x), std::cos(x), 1e-6);
  for (float x : {-8.0f, -1.0f, 0.0f, 0.5f})
    EXPECT_NEAR(SeriesExp(x), std::exp(x), 1e-6 * std::exp(x) + 1e-9);
  for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 99u, 100u, 101u, 65535u, 4294967295u}) {
    const uint32_t r = IntegerSqrt(v);
    EXPECT_LE(static_cast<uint64_t>(r) * r, v);
    EXPECT_GT(static_cast<uint64_t>(r + 1) * (r + 1), v);
  }
}

}  // namespace
}  // namespace vek
