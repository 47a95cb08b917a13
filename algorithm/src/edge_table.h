// Stage: the edge table of a template. Each minutia is joined to its nearest neighbours; an edge's
// shape (length, the edge's direction seen from either end minutia) does not change when the finger
// is shifted or turned, so equal shapes in two templates propose minutia pairs. Edges are indexed by
// quantised shape for fast lookup. Pure, any thread.
#pragma once

#include <array>
#include <cstddef>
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

inline constexpr int kMaxEdgeNeighbours = 16;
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

// Root edges sorted by their two angles (16 x 16 buckets of 22.5 degrees), then by length, so that
// a lookup visits at most four buckets and in each only the lengths within tolerance.
inline constexpr int kAngleBins = 16;
inline int AngleBucket(int fromAngle, int toAngle) { return (fromAngle >> 4) * kAngleBins + (toAngle >> 4); }

struct EdgeIndex {
  std::array<uint16_t, kAngleBins * kAngleBins + 1> start{};
  std::vector<uint16_t> order;    // edge numbers, bucket by bucket, shortest first
  std::vector<uint16_t> lengths;  // their lengths, for the search
};

// Whether an edge is among the `rootEdges` shortest of its start minutia.
bool IsRootEdge(const EdgeTable& table, std::size_t edge, int rootEdges);

// Index of the root edges (the shortest `rootEdges` per minutia: enough to find alignments).
EdgeIndex BuildEdgeIndex(const EdgeTable& table, int rootEdges);

}  // namespace vek
