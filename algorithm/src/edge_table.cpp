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
  const int min2 = p.edgeMinLength * p.edgeMinLength, max2 = p.edgeMaxLength * p.edgeMaxLength;
  for (int i = 0; i < n; ++i) {
    t.first[i] = static_cast<uint16_t>(t.edges.size());
    const Minutia& a = minutiae[i];
    // The k nearest, kept sorted by insertion (distance, then index: a total order, so the result
    // does not depend on the visiting order).
    int64_t best[kMaxEdgeNeighbours];
    int count = 0;
    // Minutiae are in row order: walk outwards from i and stop each way once the rows alone are
    // farther than the k-th nearest so far.
    auto consider = [&](int j) {
      const int dx = minutiae[j].x - a.x, dy = minutiae[j].y - a.y;
      const int d2 = dx * dx + dy * dy;
      if (d2 < min2 || d2 > max2) return;
      const int64_t key = static_cast<int64_t>(d2) << 8 | j;
      if (count == k && key >= best[k - 1]) return;
      int pos = count < k ? count++ : k - 1;
      while (pos > 0 && best[pos - 1] > key) {
        best[pos] = best[pos - 1];
        --pos;
      }
      best[pos] = key;
    };
    auto farther = [&](int j) {
      const int dy = minutiae[j].y - a.y;
      const int64_t limit = count == k ? best[k - 1] >> 8 : max2;
      return static_cast<int64_t>(dy) * dy > limit;
    };
    for (int j = i + 1; j < n && !farther(j); ++j) consider(j);
    for (int j = i - 1; j >= 0 && !farther(j); --j) consider(j);
    for (int e = 0; e < count; ++e) {
      const int j = static_cast<int>(best[e] & 0xFF);
      const Minutia& b = minutiae[j];
      const uint8_t dir = DirectionOfInt(b.x - a.x, b.y - a.y);
      Edge edge;
      // Exactly rounded single-precision sqrt of an integer below 2^24: its floor is the integer root.
      edge.length = static_cast<uint16_t>(std::sqrt(static_cast<float>(best[e] >> 8)));
      edge.fromAngle = static_cast<uint8_t>(dir - a.direction);
      edge.toAngle = static_cast<uint8_t>(dir - b.direction);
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
  std::vector<uint32_t> keys;  // bucket, length, edge number: one sort orders everything
  keys.reserve(table.edges.size());
  for (size_t i = 0; i < table.edges.size(); ++i) {
    if (!IsRootEdge(table, i, rootEdges)) continue;
    const Edge& e = table.edges[i];
    const uint32_t length = e.length < 1023 ? e.length : 1023;
    keys.push_back(static_cast<uint32_t>(AngleBucket(e.fromAngle, e.toAngle)) << 22 | length << 12 |
                   static_cast<uint32_t>(i));
    ++index.start[AngleBucket(e.fromAngle, e.toAngle) + 1];
  }
  std::sort(keys.begin(), keys.end());
  for (int k = 0; k < kAngleBins * kAngleBins; ++k) index.start[k + 1] = static_cast<uint16_t>(index.start[k + 1] + index.start[k]);
  index.order.reserve(keys.size());
  index.lengths.reserve(keys.size());
  for (uint32_t key : keys) {
    index.order.push_back(static_cast<uint16_t>(key & 0xFFF));
    index.lengths.push_back(static_cast<uint16_t>((key >> 12) & 0x3FF));
  }
  return index;
}

}  // namespace vek
