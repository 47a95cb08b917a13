// Stage: the edge table of a template. Each minutia is joined to its nearest neighbours; an edge's
// shape (length, the edge's direction seen from either end minutia) does not change when the finger
// is shifted or turned, so equal shapes in two templates propose minutia pairs. Edges are indexed by
// quantised shape for fast lookup. Pure, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "minutia.h"
#include "parameters.h"

namespace vek {

struct Edge {
  uint16_t length = 0;     // px
  uint8_t fromAngle = 0;   // edge direction minus the start minutia's direction (full turn)
  uint8_t toAngle = 0;     // edge direction minus the end minutia's direction
  uint8_t from = 0, to = 0;
};

inline constexpr int kShapeBuckets = 1024;  // 16 length bins of 8 px x 8 x 8 angle bins of 45 degrees

inline int ShapeBucket(int length, int fromAngle, int toAngle) {
  const int l = length / 8 < 15 ? length / 8 : 15;
  return l * 64 + (fromAngle >> 5) * 8 + (toAngle >> 5);
}

struct EdgeTable {
  std::vector<Edge> edges;       // grouped by `from`, nearest first
  std::vector<uint16_t> first;   // edges of minutia i: edges[first[i] .. first[i + 1])
};

EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p);

// Edges sorted into shape buckets: bucket k holds order[start[k] .. start[k + 1]).
struct EdgeIndex {
  std::array<uint16_t, kShapeBuckets + 1> start{};
  std::vector<uint16_t> order;
};

EdgeIndex BuildEdgeIndex(const EdgeTable& table);

}  // namespace vek
