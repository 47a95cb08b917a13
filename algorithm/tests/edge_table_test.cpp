// The edge table and its shape index on synthetic minutiae: the index holds exactly the root edges,
// bucket by bucket, shortest first (ties in table order), as the root search relies on.
#include "edge_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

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

TEST(EdgeIndex, HoldsTheRootEdgesByBucketThenLength) {
  for (const int count : {0, 1, 2, 30, 82}) {
    const EdgeTable table = BuildEdgeTable(ScatteredMinutiae(count, 7u + count), kParameters);
    const EdgeIndex index = BuildEdgeIndex(table, kParameters.rootEdges);
    std::vector<std::tuple<int, int, size_t>> expected;  // bucket, length, table position
    for (size_t i = 0; i < table.edges.size(); ++i) {
      const Edge& e = table.edges[i];
      if (IsRootEdge(table, i, kParameters.rootEdges))
        expected.emplace_back(AngleBucket(e.fromAngle, e.toAngle), e.length, i);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(index.edges.size(), expected.size()) << count;
    ASSERT_EQ(index.lengths.size(), expected.size()) << count;
    EXPECT_EQ(index.start.front(), 0);
    EXPECT_EQ(index.start.back(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      const auto [bucket, length, position] = expected[r];
      const Edge& got = index.edges[r];
      const Edge& want = table.edges[position];
      EXPECT_TRUE(got.from == want.from && got.to == want.to && got.length == want.length)
          << count << " " << r;
      EXPECT_EQ(index.lengths[r], length);
      EXPECT_GE(static_cast<int>(r), index.start[bucket]);
      EXPECT_LT(static_cast<int>(r), index.start[bucket + 1]);
    }
  }
}

}  // namespace
}  // namespace vek
