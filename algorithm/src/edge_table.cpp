// Stage: nearest-neighbour edge table and its shape index. Integer lengths and the own atan2:
// deterministic. Pure, any thread.
#include "edge_table.h"

#include <algorithm>
#include <cmath>

#include "fixed_math.h"

namespace vek {

EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p) {
  EdgeTable t;
  const int n = static_cast<int>(minutiae.size());
  const int k = std::min(p.edgeNeighbours, kMaxEdgeNeighbours);
  t.edges.reserve(static_cast<size_t>(n) * k);
  t.first.assign(n + 1, 0);
  const uint32_t min2 = static_cast<uint32_t>(p.edgeMinLength * p.edgeMinLength);
  const uint32_t max2 = static_cast<uint32_t>(p.edgeMaxLength * p.edgeMaxLength);
  // Coordinates side by side for the scan (at most 255 minutiae are addressed by a byte).
  std::vector<int32_t> xs(n), ys(n);
  for (int i = 0; i < n; ++i) xs[i] = minutiae[i].x, ys[i] = minutiae[i].y;
  for (int i = 0; i < n; ++i) {
    t.first[i] = static_cast<uint16_t>(t.edges.size());
    const int32_t ax = xs[i], ay = ys[i];
    // The k nearest, kept sorted by insertion; the key (squared distance, then index) is a total
    // order, so the result does not depend on the visiting order.
    uint32_t best[kMaxEdgeNeighbours];
    int count = 0;
    uint32_t limit = max2;  // squared distance beyond which nothing can enter
    auto consider = [&](int j) {
      const int32_t dx = xs[j] - ax, dy = ys[j] - ay;
      const uint32_t d2 = static_cast<uint32_t>(dx * dx + dy * dy);
      if (d2 < min2 || d2 > limit) return;
      const uint32_t key = d2 << 8 | static_cast<uint32_t>(j);
      if (count == k && key >= best[k - 1]) return;
      int pos = count < k ? count++ : k - 1;
      while (pos > 0 && best[pos - 1] > key) {
        best[pos] = best[pos - 1];
        --pos;
      }
      best[pos] = key;
      if (count == k) limit = best[k - 1] >> 8;
    };
    // Minutiae are in row order: walk outwards from i and stop each way once the rows alone are
    // farther than the k-th nearest so far.
    for (int j = i + 1; j < n && static_cast<uint32_t>((ys[j] - ay) * (ys[j] - ay)) <= limit; ++j)
      consider(j);
    for (int j = i - 1; j >= 0 && static_cast<uint32_t>((ys[j] - ay) * (ys[j] - ay)) <= limit; --j)
      consider(j);
    for (int e = 0; e < count; ++e) {
      const int j = static_cast<int>(best[e] & 0xFF);
      const Minutia& a = minutiae[i];
      const Minutia& b = minutiae[j];
      const uint8_t dir = DirectionOfInt(b.x - a.x, b.y - a.y);
      Edge edge;
      // Exactly rounded single-precision sqrt of an integer below 2^24: its floor is the integer root.
      edge.length = static_cast<uint16_t>(std::sqrt(static_cast<float>(best[e] >> 8)));
      edge.fromAngle = static_cast<uint8_t>(dir - a.direction);
      edge.toAngle = static_cast<uint8_t>(dir - b.direction);
      edge.lengthTolerance =
          static_cast<uint8_t>(p.edgeLengthTolerance + edge.length * p.edgeLengthTolerancePercent / 100);
      edge.from = static_cast<uint8_t>(i);
      edge.to = static_cast<uint8_t>(j);
      t.edges.push_back(edge);
    }
  }
  t.first[n] = static_cast<uint16_t>(t.edges.size());
  return t;
}

bool IsRootEdge(const EdgeTable& table, size_t edge, int rootEdges) {
  return static_cast<int>(edge) - table.first[table.edges[edge].from] < rootEdges;
}

EdgeIndex BuildEdgeIndex(const EdgeTable& table, int rootEdges) {
  EdgeIndex index;
  // Buckets hold one or two edges on average: count them, place each root edge in its bucket, then
  // order each bucket by length and edge number with an insertion sort (cheaper than one sort of
  // the whole list, and the same order).
  for (size_t i = 0; i < table.edges.size(); ++i) {
    if (!IsRootEdge(table, i, rootEdges)) continue;
    const Edge& e = table.edges[i];
    ++index.start[AngleBucket(e.fromAngle, e.toAngle) + 1];
  }
  for (int k = 0; k < kAngleBins * kAngleBins; ++k)
    index.start[k + 1] = static_cast<uint16_t>(index.start[k + 1] + index.start[k]);
  const size_t rootCount = index.start[kAngleBins * kAngleBins];
  std::vector<uint32_t> keys(rootCount);  // length, edge number: the order within a bucket
  std::array<uint16_t, kAngleBins * kAngleBins> fill;
  std::copy(index.start.begin(), index.start.end() - 1, fill.begin());
  for (size_t i = 0; i < table.edges.size(); ++i) {
    if (!IsRootEdge(table, i, rootEdges)) continue;
    const Edge& e = table.edges[i];
    const uint32_t length = e.length < 1023 ? e.length : 1023;
    keys[fill[AngleBucket(e.fromAngle, e.toAngle)]++] = length << 12 | static_cast<uint32_t>(i);
  }
  for (int k = 0; k < kAngleBins * kAngleBins; ++k) {
    for (int a = index.start[k] + 1; a < index.start[k + 1]; ++a) {
      const uint32_t key = keys[a];
      int b = a;
      for (; b > index.start[k] && keys[b - 1] > key; --b) keys[b] = keys[b - 1];
      keys[b] = key;
    }
  }
  index.edges.resize(rootCount);
  index.lengths.resize(rootCount);
  for (size_t r = 0; r < rootCount; ++r) {
    index.edges[r] = table.edges[keys[r] & 0xFFF];
    index.lengths[r] = static_cast<uint16_t>(keys[r] >> 12);
  }
  return index;
}

}  // namespace vek
