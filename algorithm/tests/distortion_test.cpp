// The smooth correction of the skin's distortion: a rigid map needs no bending and is reproduced
// away from the pairs, a plastic distortion (a rigid contact core, the skin around it pushed aside
// more the further out) bends little, a chance correspondence of the same size bends far more;
// too few or collinear pairs fit nothing; without smoothing the spline passes through every pair,
// with it the pairs' own jitter is not bent into the map. In the comparison, a plastically
// distorted copy keeps more of its pairs consistent with the correction than without it and stays a
// confident match. Single-threaded.
#include "distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixed_math.h"
#include "matcher.h"
#include "vek_algorithm.h"

namespace vek {
namespace {

struct Point {
  float x, y;
};

// Points scattered over a print's area, px (a fixed generator: the same layout every run).
std::vector<Point> Scattered(int count, uint32_t seed) {
  std::vector<Point> points;
  for (int k = 0; k < count; ++k) {
    seed = seed * 1664525u + 1013904223u;
    points.push_back(
        {static_cast<float>(50 + (seed >> 8) % 156), static_cast<float>(60 + (seed >> 16) % 184)});
  }
  return points;
}

// Plastic distortion about a contact core at (128, 152): nothing moves within `coreRadius` px; beyond
// it the skin is pushed along +x by up to `push` px, growing with the square of the distance
// outside the core (the outermost points, some 100 px out, move the full push).
Point Plastic(Point p, float coreRadius, float push) {
  const float dx = p.x - 128, dy = p.y - 152;
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r <= coreRadius) return p;
  const float t = (r - coreRadius) / (100 - coreRadius);
  return {p.x + push * t * t, p.y};
}

Point Rigid(Point p, float turnRadians, float shiftX, float shiftY) {
  const float c = std::cos(turnRadians), s = std::sin(turnRadians);
  const float dx = p.x - 128, dy = p.y - 152;
  return {c * dx - s * dy + 128 + shiftX, s * dx + c * dy + 152 + shiftY};
}

std::vector<PointPair> PairsOf(const std::vector<Point>& from, const std::vector<Point>& to) {
  std::vector<PointPair> pairs;
  for (size_t k = 0; k < from.size(); ++k) {
    pairs.push_back({static_cast<int16_t>(std::lround(from[k].x)),
                     static_cast<int16_t>(std::lround(from[k].y)), static_cast<int16_t>(std::lround(to[k].x)),
                     static_cast<int16_t>(std::lround(to[k].y))});
  }
  return pairs;
}

float BendingOf(const std::vector<PointPair>& pairs, float smoothing) {
  SmoothWarp warp;
  std::vector<double> workspace;
  EXPECT_TRUE(FitSmoothWarp(pairs, smoothing, warp, workspace));
  return warp.bendingEnergy;
}

TEST(Distortion, RigidMapNeedsNoBendingAndIsReproducedBetweenThePairs) {
  const std::vector<Point> from = Scattered(16, 7);
  std::vector<Point> to;
  for (const Point& p : from) to.push_back(Rigid(p, 0.3f, 12, -9));
  SmoothWarp warp;
  std::vector<double> workspace;
  ASSERT_TRUE(FitSmoothWarp(PairsOf(from, to), 1.0f, warp, workspace));
  // Rounding the points to whole pixels is the only bend left.
  EXPECT_LT(warp.bendingEnergy, 1e-4f);
  for (const Point probe : {Point{100, 120}, Point{170, 200}, Point{128, 152}}) {
    const Point expected = Rigid(probe, 0.3f, 12, -9);
    float x, y;
    ApplyWarp(warp, probe.x, probe.y, x, y);
    EXPECT_NEAR(x, expected.x, 0.5f);
    EXPECT_NEAR(y, expected.y, 0.5f);
  }
}

TEST(Distortion, ChanceCorrespondenceBendsFarMoreThanPlasticSkin) {
  const std::vector<Point> from = Scattered(20, 11);
  std::vector<Point> plastic, scrambled;
  uint32_t seed = 3;
  for (const Point& p : from) {
    plastic.push_back(Plastic(p, 30, 15));
    // Each point off by as much as the plastic push, but in a direction of its own.
    seed = seed * 1664525u + 1013904223u;
    const float angle = static_cast<float>(seed >> 8) * (6.2831853f / 16777216.0f);
    scrambled.push_back({p.x + 15 * std::cos(angle), p.y + 15 * std::sin(angle)});
  }
  const float plasticBend = BendingOf(PairsOf(from, plastic), 1.0f);
  const float chanceBend = BendingOf(PairsOf(from, scrambled), 1.0f);
  EXPECT_GT(plasticBend, 0.0f);
  EXPECT_GT(chanceBend, 5 * plasticBend) << "plastic " << plasticBend << ", chance " << chanceBend;
}

TEST(Distortion, TooFewOrCollinearPairsFitNothing) {
  struct Case {
    const char* what;
    std::vector<PointPair> pairs;
  };
  const Case cases[] = {
      {"none", {}},
      {"three", {{10, 10, 12, 11}, {80, 20, 83, 20}, {40, 90, 41, 93}}},
      {"on one line",
       {{10, 10, 12, 10}, {20, 20, 22, 20}, {30, 30, 33, 30}, {40, 40, 41, 40}, {50, 50, 52, 50}}},
  };
  for (const Case& c : cases) {
    SmoothWarp warp;
    std::vector<double> workspace;
    EXPECT_FALSE(FitSmoothWarp(c.pairs, 1.0f, warp, workspace)) << c.what;
    float x, y;
    ApplyWarp(warp, 70, 80, x, y);
    EXPECT_EQ(x, 70.0f) << c.what;
    EXPECT_EQ(y, 80.0f) << c.what;
  }
}

TEST(Distortion, SmoothingDecidesWhetherThePairsJitterIsBentIn) {
  const std::vector<Point> from = Scattered(12, 23);
  std::vector<Point> to;
  uint32_t seed = 5;
  for (const Point& p : from) {
    seed = seed * 1664525u + 1013904223u;
    to.push_back(
        {p.x + static_cast<float>((seed >> 8) % 7) - 3, p.y + static_cast<float>((seed >> 16) % 7) - 3});
  }
  const std::vector<PointPair> pairs = PairsOf(from, to);
  std::vector<double> workspace;
  SmoothWarp exact, smooth;
  ASSERT_TRUE(FitSmoothWarp(pairs, 0.0f, exact, workspace));
  ASSERT_TRUE(FitSmoothWarp(pairs, 1.0f, smooth, workspace));
  float worstExact = 0, worstSmooth = 0;
  for (const PointPair& q : pairs) {
    float x, y;
    ApplyWarp(exact, q.probeX, q.probeY, x, y);
    worstExact = std::max({worstExact, std::abs(x - q.candidateX), std::abs(y - q.candidateY)});
    // The smooth map stays near the identity the jitter scatters about.
    ApplyWarp(smooth, q.probeX, q.probeY, x, y);
    worstSmooth = std::max({worstSmooth, std::abs(x - q.probeX), std::abs(y - q.probeY)});
  }
  EXPECT_LT(worstExact, 0.05f);
  EXPECT_LT(worstSmooth, 3.0f);
  EXPECT_LT(smooth.bendingEnergy, exact.bendingEnergy / 10);
}

// A print of `count` minutiae spread over the plate, each pointing its own way.
FingerprintTemplate PrintOf(int count, uint32_t seed) {
  FingerprintTemplate t;
  t.coarseMask.fill(0xFF);
  for (const Point& p : Scattered(count, seed)) {
    seed = seed * 1664525u + 1013904223u;
    Minutia m;
    m.x = static_cast<int16_t>(p.x);
    m.y = static_cast<int16_t>(p.y);
    m.direction = static_cast<uint8_t>(seed >> 11);
    m.reliability = 40;
    t.minutiae.push_back(m);
  }
  return t;
}

TEST(Distortion, PlasticallyDistortedCopyKeepsItsPairsUnderTheCorrection) {
  const FingerprintTemplate print = PrintOf(36, 41);
  FingerprintTemplate pressed = print;
  for (Minutia& m : pressed.minutiae) {
    const Point moved = Plastic({static_cast<float>(m.x), static_cast<float>(m.y)}, 25, 24);
    m.x = static_cast<int16_t>(std::lround(moved.x));
  }
  struct Result {
    int score;
    MatchDetails details;
  };
  auto compare = [&](int corrected) {
    Parameters p = kParameters;
    p.correctedAlignments = corrected;
    PreparedTemplate a, b;
    PrepareFeatures(print, true, a, p);
    PrepareFeatures(pressed, false, b, p);
    MatchScratch scratch;
    Result r;
    r.score = CompareTemplates(a, b, scratch, p, &r.details);
    return r;
  };
  const Result rigid = compare(0), corrected = compare(2);
  ASSERT_GE(rigid.details.paired, 8);
  EXPECT_LT(rigid.details.consistent, rigid.details.paired)
      << "the push must reach beyond the rigid tolerance";
  EXPECT_GT(corrected.details.consistent, rigid.details.consistent);
  EXPECT_GE(corrected.details.paired, rigid.details.paired);
  // The bend it needed costs a little, but the copy stays a confident match.
  EXPECT_GE(corrected.score, VEK_THRESHOLD_FMR_0_01_PERCENT);
}

}  // namespace
}  // namespace vek
