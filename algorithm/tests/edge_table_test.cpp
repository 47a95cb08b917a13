// The edge table and its shape index on synthetic minutiae: each minutia's edges go to exactly its
// nearest neighbours in range, nearest first (ties by index); the index holds exactly the root
// edges, bucket by bucket, shortest first (ties in table order), as the root search relies on; the
// shape table finds what the index finds.
#include "edge_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "fixed_math.h"

namespace vek {
namespace {

std::vector<Minutia> ScatteredMinutiae(int count, uint32_t seed) {
  std::vector<Minutia> m(count);
  for (Minutia& x : m) {
    seed = seed * 1664525u + 1013904223u;
    x.x = static_cast<int16_t>((seed >> 8) % 256);
    x.y = static_cast<int16_t>((seed >> 16) % 304);
    x.direction = static_cast<uint8_t>(seed >> 3);
  }
  std::sort(m.begin(), m.end(),
            [](const Minutia& a, const Minutia& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
  return m;
}

// Minutiae on a small lattice: many equal distances, so the order among ties is exercised.
std::vector<Minutia> LatticeMinutiae(int count) {
  std::vector<Minutia> m(count);
  for (int i = 0; i < count; ++i) {
    m[i].x = static_cast<int16_t>(60 + 12 * (i % 9));
    m[i].y = static_cast<int16_t>(50 + 12 * (i / 9));
    m[i].direction = static_cast<uint8_t>(37 * i);
  }
  return m;
}

TEST(EdgeTable, JoinsEachMinutiaToItsNearestNeighboursInRange) {
  Parameters touching = kParameters;
  touching.edgeMinLength = 0;  // coincident minutiae are in range, the minutia itself never is
  struct Case {
    const char* name;
    std::vector<Minutia> minutiae;
    const Parameters* p;
  };
  std::vector<Minutia> coincident = ScatteredMinutiae(20, 5);
  coincident[4].x = coincident[3].x, coincident[4].y = coincident[3].y;
  const Case cases[] = {{"empty", {}, &kParameters},
                        {"one", ScatteredMinutiae(1, 3), &kParameters},
                        {"thirty", ScatteredMinutiae(30, 37), &kParameters},
                        {"full", ScatteredMinutiae(82, 89), &kParameters},
                        {"lattice", LatticeMinutiae(63), &kParameters},
                        {"coincident", coincident, &touching}};
  for (const Case& c : cases) {
    const Parameters& p = *c.p;
    const EdgeTable table = BuildEdgeTable(c.minutiae, p);
    const int n = static_cast<int>(c.minutiae.size());
    ASSERT_EQ(table.first.size(), static_cast<size_t>(n + 1)) << c.name;
    for (int i = 0; i < n; ++i) {
      std::vector<std::pair<int, int>> expected;  // squared distance, index
      for (int j = 0; j < n; ++j) {
        const int dx = c.minutiae[j].x - c.minutiae[i].x, dy = c.minutiae[j].y - c.minutiae[i].y;
        const int d2 = dx * dx + dy * dy;
        if (j != i && d2 >= p.edgeMinLength * p.edgeMinLength && d2 <= p.edgeMaxLength * p.edgeMaxLength)
          expected.emplace_back(d2, j);
      }
      std::sort(expected.begin(), expected.end());
      expected.resize(std::min<size_t>(expected.size(), p.edgeNeighbours));
      ASSERT_EQ(table.first[i + 1] - table.first[i], static_cast<int>(expected.size())) << c.name << " " << i;
      for (size_t e = 0; e < expected.size(); ++e) {
        const Edge& got = table.edges[table.first[i] + e];
        EXPECT_EQ(got.from, i) << c.name;
        EXPECT_EQ(got.to, expected[e].second) << c.name << " " << i << " " << e;
        EXPECT_EQ(got.length * got.length <= expected[e].first &&
                      (got.length + 1) * (got.length + 1) > expected[e].first,
                  true)
            << c.name << " " << i << " " << e;
      }
    }
  }
}

TEST(EdgeIndex, HoldsEachRootEdgeInItsBinAndTheFirstBinsOnceMore) {
  for (const int count : {0, 1, 2, 30, 82}) {
    const EdgeTable table = BuildEdgeTable(ScatteredMinutiae(count, 7u + count), kParameters);
    const EdgeIndex index = BuildEdgeIndex(table, kParameters.rootEdges);
    std::vector<std::tuple<int, int, int, int>> expected, got;  // bin, from minutia, angles
    for (size_t i = 0; i < table.edges.size(); ++i) {
      const Edge& e = table.edges[i];
      if (IsRootEdge(table, i, kParameters.rootEdges))
        expected.emplace_back(e.fromAngle >> 4, e.from, e.fromAngle, e.toAngle);
    }
    for (int b = 0; b < kAngleBins; ++b) {
      for (int e = index.start[b]; e < index.start[b + 1]; ++e) {
        EXPECT_EQ(index.fromAngle[e] >> 4, b) << count;
        got.emplace_back(b, index.minutia[e], index.fromAngle[e], index.toAngle[e]);
      }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << count;
    const int total = index.start[kAngleBins];
    for (int e = total; e < index.start[kAngleBins + kWrappedBins]; ++e) {
      EXPECT_EQ(index.fromAngle[e], index.fromAngle[e - total]) << count;
      EXPECT_EQ(index.minutia[e], index.minutia[e - total]) << count;
    }
    EXPECT_GE(index.minutia.size(),
              static_cast<size_t>(index.start[kAngleBins + kWrappedBins] + kIndexLanes));
  }
}

// The lookup finds exactly the root edges a scan of the whole table finds, for tolerances narrower
// and wider than a bin and edges on either side of the angle wrap.
TEST(EdgeIndex, FindsExactlyTheRootEdgesOfTheSameShape) {
  const EdgeTable probe = BuildEdgeTable(ScatteredMinutiae(82, 11), kParameters);
  const EdgeTable candidate = BuildEdgeTable(ScatteredMinutiae(82, 12), kParameters);
  const EdgeIndex index = BuildEdgeIndex(probe, kParameters.rootEdges);
  for (const int tolerance : {0, 5, 10, 16, 23, 40, 100, 130}) {
    for (const Edge& c : candidate.edges) {
      std::vector<int> expected, plain, fast;
      for (size_t i = 0; i < probe.edges.size(); ++i) {
        const Edge& e = probe.edges[i];
        if (IsRootEdge(probe, i, kParameters.rootEdges) &&
            DirectionDistance(e.fromAngle, c.fromAngle) <= tolerance &&
            DirectionDistance(e.toAngle, c.toAngle) <= tolerance &&
            std::abs(e.length - c.length) <= c.lengthTolerance) {
          expected.push_back(e.from);
        }
      }
      ForEachSameShapePlain(index, c, tolerance, [&](int m) { plain.push_back(m); });
      ForEachSameShape(index, c, tolerance, [&](int m) { fast.push_back(m); });
      EXPECT_EQ(fast, plain) << tolerance;  // same calls, same order
      std::sort(plain.begin(), plain.end());
      ASSERT_EQ(plain, expected) << tolerance << " " << int{c.fromAngle} << " " << int{c.toAngle};
    }
  }
}

// The shape table of one side's root edges finds, for any edge of the other side, exactly the
// root edges of the same shape that the index finds with the roles swapped (the test is the
// table's edge's tolerance either way), and TurnedWithin marks exactly the pairs turned little.
// Edges as short as 0 px (an empty place holds 0 too), angles that wrap, tolerances up to any angle.
TEST(RootShapeTable, FindsExactlyTheRootEdgesOfTheSameShape) {
  Parameters touching = kParameters;
  touching.edgeMinLength = 0;
  std::vector<Minutia> coincident = ScatteredMinutiae(40, 31);
  coincident[7].x = coincident[6].x, coincident[7].y = coincident[6].y;
  const std::vector<Minutia> probe = ScatteredMinutiae(82, 11);
  for (const auto& other : {ScatteredMinutiae(82, 12), coincident}) {
    const EdgeTable table = BuildEdgeTable(probe, touching);
    const EdgeTable lookups = BuildEdgeTable(other, touching);
    for (const int tolerance : {0, 5, 10, 16, 40, 124, 127, 130}) {
      const RootShapeTable shapes = BuildRootShapeTable(table, probe, kParameters.rootEdges, tolerance);
      for (size_t l = 0; l < lookups.edges.size(); ++l) {
        const Edge& c = lookups.edges[l];
        const uint8_t length = static_cast<uint8_t>(c.length < 255 ? c.length : 255);
        std::vector<int> expected, found;
        for (size_t i = 0; i < table.edges.size(); ++i) {
          const Edge& e = table.edges[i];
          if (IsRootEdge(table, i, kParameters.rootEdges) &&
              ShapeQuery(e, tolerance).Matches(c.fromAngle, c.toAngle, length))
            expected.push_back(e.from);
        }
        ForEachSameShapeIn(shapes, c.fromAngle, c.toAngle, length, [&](int m) { found.push_back(m); });
        // Group by group, the reference test marks the same places.
        const uint32_t key = ShapeKey(length, c.fromAngle, c.toAngle);
        std::vector<int> plain;
        for (uint32_t g = shapes.first[RootShapeTable::CellOf(c.fromAngle, c.toAngle, length)]; g != 0;
             g = shapes.groups[g].next) {
          const ShapeGroup& group = shapes.groups[g];
          ASSERT_EQ(SameShapePlacesPlain(group, shapes.span, key), SameShapePlaces(group, shapes.span, key));
          for (int k = 0; k < ShapeGroup::kPlaces; ++k) {
            if (SameShapePlacesPlain(group, shapes.span, key) >> k & 1) plain.push_back(group.minutia[k]);
          }
        }
        std::sort(plain.begin(), plain.end());
        std::sort(found.begin(), found.end());
        ASSERT_EQ(plain, expected) << tolerance;
        ASSERT_EQ(found, expected) << tolerance << " " << int{c.fromAngle} << " " << int{c.toAngle} << " "
                                   << c.length;
      }
      for (const ShapeGroup& g : shapes.groups) {
        for (const int turn : {0, 30, 64, 127}) {
          for (const uint8_t direction : {uint8_t{0}, uint8_t{100}, uint8_t{250}}) {
            uint32_t expected = 0;
            for (int k = 0; k < ShapeGroup::kPlaces; ++k)
              expected |= static_cast<uint32_t>(DirectionDistance(direction, g.direction[k]) <= turn) << k;
            ASSERT_EQ(TurnedWithinPlain(g, direction, turn), expected) << turn << " " << int{direction};
            ASSERT_EQ(TurnedWithin(g, direction, turn), expected) << turn << " " << int{direction};
          }
        }
      }
    }
  }
}

// Each minutia's lanes hold its edges in table order, and the lane test marks exactly the edges of
// the same shape.
TEST(EdgeLanes, MarkExactlyTheEdgesOfTheSameShape) {
  const EdgeTable probe = BuildEdgeTable(ScatteredMinutiae(82, 21), kParameters);
  const EdgeTable candidate = BuildEdgeTable(ScatteredMinutiae(40, 22), kParameters);
  for (const int tolerance : {0, 10, 40, 130}) {
    for (const Edge& e : probe.edges) {
      for (int m = 0; m + 1 < static_cast<int>(candidate.first.size()); ++m) {
        uint32_t expected = 0;
        for (int b = 0; b < candidate.first[m + 1] - candidate.first[m]; ++b) {
          const Edge& c = candidate.edges[candidate.first[m] + b];
          if (DirectionDistance(e.fromAngle, c.fromAngle) <= tolerance &&
              DirectionDistance(e.toAngle, c.toAngle) <= tolerance &&
              std::abs(e.length - c.length) <= e.lengthTolerance) {
            expected |= 1u << b;
          }
        }
        ASSERT_EQ(SameShapeLanesPlain(candidate, m, e, tolerance), expected) << tolerance << " " << m;
        ASSERT_EQ(SameShapeLanes(candidate, m, e, tolerance), expected) << tolerance << " " << m;
      }
    }
  }
}

}  // namespace
}  // namespace vek
