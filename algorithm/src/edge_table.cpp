// Stage: nearest-neighbour edge table and its shape index. Integer lengths and the own atan2:
// deterministic. Pure, any thread.
#include "edge_table.h"

#include <algorithm>

#include "fixed_math.h"

namespace vek {

EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p) {
  EdgeTable t;
  const int n = static_cast<int>(minutiae.size());
  t.edges.reserve(static_cast<size_t>(n) * p.edgeNeighbours);
  const int min2 = p.edgeMinLength * p.edgeMinLength, max2 = p.edgeMaxLength * p.edgeMaxLength;
  std::vector<std::pair<int, int>> near;  // (squared distance, index)
  near.reserve(n);
  t.first.assign(n + 1, 0);
  for (int i = 0; i < n; ++i) {
    t.first[i] = static_cast<uint16_t>(t.edges.size());
    near.clear();
    const Minutia& a = minutiae[i];
    for (int j = 0; j < n; ++j) {
      const int dx = minutiae[j].x - a.x, dy = minutiae[j].y - a.y;
      const int d2 = dx * dx + dy * dy;
      if (j != i && d2 >= min2 && d2 <= max2) near.emplace_back(d2, j);
    }
    const size_t k = std::min<size_t>(near.size(), static_cast<size_t>(p.edgeNeighbours));
    std::partial_sort(near.begin(), near.begin() + k, near.end());
    for (size_t e = 0; e < k; ++e) {
      const Minutia& b = minutiae[near[e].second];
      const uint8_t dir = DirectionOf(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
      Edge edge;
      edge.length = static_cast<uint16_t>(IntegerSqrt(static_cast<uint32_t>(near[e].first)));
      edge.fromAngle = static_cast<uint8_t>(dir - a.direction);
      edge.toAngle = static_cast<uint8_t>(dir - b.direction);
      edge.from = static_cast<uint8_t>(i);
      edge.to = static_cast<uint8_t>(near[e].second);
      t.edges.push_back(edge);
    }
  }
  t.first[n] = static_cast<uint16_t>(t.edges.size());
  return t;
}

EdgeIndex BuildEdgeIndex(const EdgeTable& table) {
  EdgeIndex index;
  std::array<uint16_t, kShapeBuckets + 1> fill{};
  for (const Edge& e : table.edges) ++index.start[ShapeBucket(e.length, e.fromAngle, e.toAngle) + 1];
  for (int k = 0; k < kShapeBuckets; ++k) index.start[k + 1] = static_cast<uint16_t>(index.start[k + 1] + index.start[k]);
  fill = index.start;
  index.order.resize(table.edges.size());
  for (size_t i = 0; i < table.edges.size(); ++i) {
    const Edge& e = table.edges[i];
    index.order[fill[ShapeBucket(e.length, e.fromAngle, e.toAngle)]++] = static_cast<uint16_t>(i);
  }
  return index;
}

}  // namespace vek
