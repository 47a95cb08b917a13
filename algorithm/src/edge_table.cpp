// Stage: nearest-neighbour edge table and its shape index. Integer lengths and the own atan2:
// deterministic. Pure, any thread.
#include "edge_table.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "fixed_math.h"

namespace vek {

namespace {

// Writes the keys (squared distance << 8 | index) of the minutiae j != i whose squared distance from
// minutia i lies in [min2, max2], in index order, and returns their count. `xy` holds the
// coordinates as (x, y) pairs, padded to a multiple of four minutiae.
int RangeKeys(const int16_t* xy, int n, int i, int32_t min2, int32_t max2, int32_t* keys) {
  int valid = 0;
#if defined(__SSE2__)
  // Four minutiae per step: one multiply-add of the 16-bit differences gives dx * dx + dy * dy.
  const __m128i a = _mm_set1_epi32(static_cast<int32_t>(
      static_cast<uint16_t>(xy[2 * i]) | static_cast<uint32_t>(static_cast<uint16_t>(xy[2 * i + 1])) << 16));
  const __m128i below = _mm_set1_epi32(min2 - 1), above = _mm_set1_epi32(max2 + 1), self = _mm_set1_epi32(i);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  for (int j0 = 0; j0 < n; j0 += 4) {
    const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xy + 2 * j0)), a);
    const __m128i d2 = _mm_madd_epi16(d, d);
    const __m128i in = _mm_andnot_si128(
        _mm_cmpeq_epi32(index, self), _mm_and_si128(_mm_cmpgt_epi32(d2, below), _mm_cmpgt_epi32(above, d2)));
    alignas(16) int32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_or_si128(_mm_slli_epi32(d2, 8), index));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(in)) & ((1 << (n - j0 < 4 ? n - j0 : 4)) - 1);
    for (int b = 0; b < 4; ++b) {
      keys[valid] = lane[b];
      valid += (mask >> b) & 1;
    }
    index = _mm_add_epi32(index, _mm_set1_epi32(4));
  }
#else
  for (int j = 0; j < n; ++j) {
    const int32_t dx = xy[2 * j] - xy[2 * i], dy = xy[2 * j + 1] - xy[2 * i + 1];
    const int32_t d2 = dx * dx + dy * dy;
    keys[valid] = d2 << 8 | j;
    valid += (d2 >= min2) & (d2 <= max2) & (j != i);
  }
#endif
  return valid;
}

// ranks[j] = how many of keys[0 .. count) are smaller than keys[j]; count is a multiple of four.
void RankKeys(const int32_t* keys, int count, int32_t* ranks) {
#if defined(__SSE2__)
  // Four keys against four per step: the second block is turned a lane at a time, so every pair is
  // compared without broadcasting single keys.
  for (int j0 = 0; j0 < count; j0 += 4) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + j0));
    __m128i rank = _mm_setzero_si128();
    for (int l0 = 0; l0 < count; l0 += 4) {
      __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + l0));
      rank = _mm_sub_epi32(rank, _mm_cmpgt_epi32(k, other));
      other = _mm_shuffle_epi32(other, _MM_SHUFFLE(0, 3, 2, 1));
      rank = _mm_sub_epi32(rank, _mm_cmpgt_epi32(k, other));
      other = _mm_shuffle_epi32(other, _MM_SHUFFLE(0, 3, 2, 1));
      rank = _mm_sub_epi32(rank, _mm_cmpgt_epi32(k, other));
      other = _mm_shuffle_epi32(other, _MM_SHUFFLE(0, 3, 2, 1));
      rank = _mm_sub_epi32(rank, _mm_cmpgt_epi32(k, other));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ranks + j0), rank);
  }
#else
  for (int j = 0; j < count; ++j) {
    int32_t rank = 0;
    for (int l = 0; l < count; ++l) rank += keys[l] < keys[j];
    ranks[j] = rank;
  }
#endif
}

}  // namespace

EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p, int neighbours) {
  EdgeTable t;
  BuildEdgeTableInto(minutiae, p, neighbours, t);
  return t;
}

void BuildEdgeTableInto(const std::vector<Minutia>& minutiae, const Parameters& p, int neighbours,
                        EdgeTable& t) {
  const int n = static_cast<int>(minutiae.size());
  const int k = std::clamp(neighbours, 0, kMaxEdgeNeighbours);
  t.edges.resize(static_cast<size_t>(n) * k);
  t.first.assign(n + 1, 0);
  t.lanes.assign(static_cast<size_t>(n) * kLaneBlock, 0);
  const int32_t min2 = p.edgeMinLength * p.edgeMinLength;
  // Lengths are bytes in the shape index: no edge is longer than 255 px.
  const int32_t maxLength = std::min(p.edgeMaxLength, 255);
  const int32_t max2 = maxLength * maxLength;
  const int toleranceBase = p.edgeLengthTolerance, tolerancePercent = p.edgeLengthTolerancePercent;
  // Coordinates as (x, y) pairs of 16-bit lanes for the scan, padded to whole vectors (at most
  // 255 minutiae are addressed by a byte).
  // 255 minutiae are addressed by a byte). On the stack up to that many, so that preparing a template
  // again into the same table allocates nothing.
  const int paddedN = (n + 3) & ~3;
  constexpr int kStackMinutiae = 256;
  int16_t xyStack[2 * kStackMinutiae];
  int32_t keyStack[kStackMinutiae + 4], rankStack[kStackMinutiae + 4];
  std::vector<int16_t> xyHeap;
  std::vector<int32_t> keyHeap, rankHeap;
  int16_t* xy = xyStack;
  int32_t *keyBuffer = keyStack, *rankBuffer = rankStack;
  if (paddedN > kStackMinutiae) {
    xyHeap.resize(static_cast<size_t>(paddedN) * 2);
    keyHeap.resize(static_cast<size_t>(paddedN) + 4);
    rankHeap.resize(static_cast<size_t>(paddedN) + 4);
    xy = xyHeap.data(), keyBuffer = keyHeap.data(), rankBuffer = rankHeap.data();
  }
  std::fill(xy, xy + 2 * paddedN, int16_t{0});
  for (int i = 0; i < n; ++i) xy[2 * i] = minutiae[i].x, xy[2 * i + 1] = minutiae[i].y;
  // Candidate keys and their ranks, padded to whole vectors with a key that ranks last.
  constexpr int32_t kPad = INT32_MAX;
  std::fill(keyBuffer, keyBuffer + paddedN + 4, 0);
  std::fill(rankBuffer, rankBuffer + paddedN + 4, 0);
  Edge* out = t.edges.data();
  for (int i = 0; i < n; ++i) {
    t.first[i] = static_cast<uint16_t>(out - t.edges.data());
    const int32_t ax = xy[2 * i], ay = xy[2 * i + 1];
    // The key of every other minutia in range: squared distance, then index (a total order, so the
    // selection does not depend on the visiting order).
    const int valid = RangeKeys(xy, n, i, min2, max2, keyBuffer);
    const int padded = (valid + 3) & ~3;
    for (int j = valid; j < padded; ++j) keyBuffer[j] = kPad;
    // The k nearest by rank: a key's rank is the number of smaller keys. Counting them is a short,
    // branch-free loop over whole vectors; sorting or inserting ~30 keys per minutia mispredicts on
    // nearly every key.
    int32_t* kp = keyBuffer;
    int32_t* rp = rankBuffer;
    RankKeys(kp, padded, rp);
    int32_t best[kMaxEdgeNeighbours + 1];  // the last slot takes the keys that rank too low
    for (int j = 0; j < valid; ++j) best[rp[j] < k ? rp[j] : k] = kp[j];
    const int count = std::min(valid, k);
    const Minutia& a = minutiae[i];
    int32_t dx[kMaxEdgeNeighbours], dy[kMaxEdgeNeighbours];
    uint8_t direction[kMaxEdgeNeighbours];
    for (int e = 0; e < count; ++e) {
      const int j = best[e] & 0xFF;
      dx[e] = xy[2 * j] - ax;
      dy[e] = xy[2 * j + 1] - ay;
    }
    DirectionsOfInt(dx, dy, direction, count);
    uint8_t* block = t.lanes.data() + static_cast<size_t>(i) * kLaneBlock;
    block[kLaneCount] = static_cast<uint8_t>(count);
    for (int e = 0; e < count; ++e) {
      const int j = best[e] & 0xFF;
      const Minutia& b = minutiae[j];
      const uint8_t dir = direction[e];
      Edge& edge = *out++;
      // Exactly rounded single-precision sqrt of an integer below 2^24: its floor is the integer root.
      const int length = static_cast<int>(std::sqrt(static_cast<float>(best[e] >> 8)));
      edge.length = static_cast<uint16_t>(length);
      edge.fromAngle = static_cast<uint8_t>(dir - a.direction);
      edge.toAngle = static_cast<uint8_t>(dir - b.direction);
      edge.lengthTolerance =
          static_cast<uint8_t>(toleranceBase + static_cast<unsigned>(length * tolerancePercent) / 100u);
      edge.from = static_cast<uint8_t>(i);
      edge.to = static_cast<uint8_t>(j);
      block[kLaneLength + e] = static_cast<uint8_t>(length);
      block[kLaneFromAngle + e] = edge.fromAngle;
      block[kLaneToAngle + e] = edge.toAngle;
    }
  }
  t.first[n] = static_cast<uint16_t>(out - t.edges.data());
  t.edges.resize(t.first[n]);
}

bool IsRootEdge(const EdgeTable& table, size_t edge, int rootEdges) {
  return static_cast<int>(edge) - table.first[table.edges[edge].from] < rootEdges;
}

EdgeIndex BuildEdgeIndex(const EdgeTable& table, int rootEdges) {
  EdgeIndex index;
  const int n = static_cast<int>(table.first.size()) - 1;
  auto rootEnd = [&](int m) { return std::min<int>(table.first[m + 1], table.first[m] + rootEdges); };
  // Count per bin, place each root edge in its bin in table order, and the first bins once more.
  std::array<uint16_t, kAngleBins> fill{};
  for (int m = 0; m < n; ++m) {
    for (int e = table.first[m]; e < rootEnd(m); ++e) ++fill[table.edges[e].fromAngle >> 4];
  }
  for (int b = 0; b < kAngleBins; ++b) {
    index.start[b + 1] = static_cast<uint16_t>(index.start[b] + fill[b]);
    fill[b] = index.start[b];
  }
  const int total = index.start[kAngleBins];
  for (int b = 1; b <= kWrappedBins; ++b)
    index.start[kAngleBins + b] = static_cast<uint16_t>(total + index.start[b]);
  const size_t size = static_cast<size_t>(index.start[kAngleBins + kWrappedBins]) + kIndexLanes;
  index.fromAngle.assign(size, 0);
  index.toAngle.assign(size, 0);
  index.length.assign(size, 0);
  index.minutia.assign(size, 0);
  auto put = [&](size_t at, const Edge& e) {
    index.fromAngle[at] = e.fromAngle;
    index.toAngle[at] = e.toAngle;
    index.length[at] = static_cast<uint8_t>(e.length < 255 ? e.length : 255);
    index.minutia[at] = e.from;
  };
  for (int m = 0; m < n; ++m) {
    for (int i = table.first[m]; i < rootEnd(m); ++i) {
      const Edge& e = table.edges[i];
      const int bin = e.fromAngle >> 4;
      const size_t at = fill[bin]++;
      put(at, e);
      if (bin < kWrappedBins) put(total + at, e);
    }
  }
  return index;
}

RootShapeTable BuildRootShapeTable(const EdgeTable& table, const std::vector<Minutia>& minutiae,
                                   int rootEdges, int angleTolerance) {
  using T = RootShapeTable;
  T shapes;
  shapes.span = static_cast<uint8_t>(angleTolerance >= 128 ? 255 : 2 * angleTolerance);
  // The cells of one angle an edge reaches: from its low end for `count` cells, wrapping (a span
  // this wide reaches every cell).
  const bool everyAngle = shapes.span >= 256 - (1 << T::kAngleShift);
  auto angleRun = [&](uint8_t low, int& first, int& count) {
    if (everyAngle) {
      first = 0, count = T::kAngleCells;
      return;
    }
    first = low >> T::kAngleShift;
    const int last = static_cast<uint8_t>(low + shapes.span) >> T::kAngleShift;
    count = ((last - first) & (T::kAngleCells - 1)) + 1;
  };
  shapes.first.assign(T::kCells, 0);
  shapes.groups.assign(1, ShapeGroup{});  // group 0: empty, the end of every chain
  const int n = static_cast<int>(table.first.size()) - 1;
  for (int m = 0; m < n; ++m) {
    const int end = std::min<int>(table.first[m + 1], table.first[m] + rootEdges);
    for (int i = table.first[m]; i < end; ++i) {
      const Edge& e = table.edges[i];
      const ShapeQuery q(e, angleTolerance);
      int f0, fc, t0, tc;
      angleRun(q.fromLow, f0, fc);
      angleRun(q.toLow, t0, tc);
      const int l0 = std::max(0, q.length - q.tolerance) >> T::kLengthShift;
      const int l1 = std::min(255, q.length + q.tolerance) >> T::kLengthShift;
      for (int f = 0; f < fc; ++f) {
        for (int t = 0; t < tc; ++t) {
          for (int l = l0; l <= l1; ++l) {
            const int cell = (l * T::kAngleCells + ((f0 + f) & (T::kAngleCells - 1))) * T::kAngleCells +
                             ((t0 + t) & (T::kAngleCells - 1));
            // Into the cell's first group; a full one is chained behind a new one.
            uint32_t& head = shapes.first[static_cast<size_t>(cell)];
            constexpr uint32_t kFull = (1u << ShapeGroup::kPlaces) - 1;
            if (head == 0 || shapes.groups[head].filled == kFull) {
              ShapeGroup g;
              g.next = head;
              shapes.groups.push_back(g);
              head = static_cast<uint32_t>(shapes.groups.size() - 1);
            }
            ShapeGroup& g = shapes.groups[head];
            const int k = std::countr_one(g.filled);
            g.filled |= 1u << k;
            g.fromLow[k] = q.fromLow;
            g.toLow[k] = q.toLow;
            g.length[k] = q.length;
            g.tolerance[k] = q.tolerance;
            g.direction[k] = minutiae[e.from].direction;
            g.minutia[k] = e.from;
          }
        }
      }
    }
  }
  return shapes;
}
}  // namespace vek
