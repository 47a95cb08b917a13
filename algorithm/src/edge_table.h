// Stage: the edge table of a template. Each minutia is joined to its nearest neighbours; an edge's
// shape (length, the edge's direction seen from either end minutia) does not change when the finger
// is shifted or turned, so equal shapes in two templates propose minutia pairs. The edges are kept
// once more as byte lanes and the root edges indexed by start angle, so that shape tests run 16 at a
// time (SSE2, with plain loops as reference and fallback). Pure, any thread.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "minutia.h"
#include "parameters.h"

namespace vek {

struct Edge {
  uint16_t length = 0;    // px
  uint8_t fromAngle = 0;  // edge direction minus the start minutia's direction (full turn)
  uint8_t toAngle = 0;    // edge direction minus the end minutia's direction
  uint8_t from = 0, to = 0;
  uint8_t lengthTolerance = 0;  // px: how much the same edge may differ in length in another print
};

inline constexpr int kMaxEdgeNeighbours = 16;
inline constexpr int kShapeBuckets = 1024;  // 16 length bins of 8 px x 8 x 8 angle bins of 45 degrees

inline int ShapeBucket(int length, int fromAngle, int toAngle) {
  const int l = length / 8 < 15 ? length / 8 : 15;
  return l * 64 + (fromAngle >> 5) * 8 + (toAngle >> 5);
}

// Every minutia's edges once more as bytes side by side, one 64-byte block per minutia (a cache
// line), so that the pairing tests all edges of a minutia against one edge at once: lane b of
// lengths (capped at 255), start angles and end angles, then the edge count; unused lanes are 0.
inline constexpr int kLaneBlock = 64;
inline constexpr int kLaneLength = 0, kLaneFromAngle = 16, kLaneToAngle = 32, kLaneCount = 48;

struct EdgeTable {
  std::vector<Edge> edges;      // grouped by `from`, nearest first
  std::vector<uint16_t> first;  // edges of minutia i: edges[first[i] .. first[i + 1])
  std::vector<uint8_t> lanes;   // minutia i's block at i * kLaneBlock
};

// Each minutia joined to its `neighbours` nearest (at most kMaxEdgeNeighbours); the two-argument form
// takes Parameters::edgeNeighbours.
EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p, int neighbours);
inline EdgeTable BuildEdgeTable(const std::vector<Minutia>& minutiae, const Parameters& p) {
  return BuildEdgeTable(minutiae, p, p.edgeNeighbours);
}

// The neighbours per minutia the comparison joins in a template: a merged template holds the
// minutiae of several impressions, denser than one impression's, so its nearest neighbours span a
// smaller patch of skin than a single print's; it gets more of them, so that its edges reach as far
// as those of the print it is compared with.
inline int ComparisonNeighbours(bool mergedTemplate, const Parameters& p) {
  return mergedTemplate ? p.mergedEdgeNeighbours : p.edgeNeighbours;
}

// Bit b set when edge b of `minutia` has the same shape as `edge`: both angles within
// `angleTolerance` direction steps, the length within the edge's lengthTolerance.
inline uint32_t SameShapeLanesPlain(const EdgeTable& table, int minutia, const Edge& edge,
                                    int angleTolerance) {
  const uint8_t* block = table.lanes.data() + static_cast<size_t>(minutia) * kLaneBlock;
  const uint8_t fromLow = static_cast<uint8_t>(edge.fromAngle - angleTolerance);
  const uint8_t toLow = static_cast<uint8_t>(edge.toAngle - angleTolerance);
  const int span = angleTolerance >= 128 ? 255 : 2 * angleTolerance;
  const int length = edge.length < 255 ? edge.length : 255;
  uint32_t mask = 0;
  for (int b = 0; b < block[kLaneCount]; ++b) {
    const int l = block[kLaneLength + b];
    if (static_cast<uint8_t>(block[kLaneFromAngle + b] - fromLow) <= span &&
        static_cast<uint8_t>(block[kLaneToAngle + b] - toLow) <= span &&
        (l > length ? l - length : length - l) <= edge.lengthTolerance) {
      mask |= 1u << b;
    }
  }
  return mask;
}

inline uint32_t SameShapeLanes(const EdgeTable& table, int minutia, const Edge& edge, int angleTolerance) {
#if defined(__SSE2__)
  static_assert(kMaxEdgeNeighbours == 16, "one SSE2 register of lanes per minutia");
  const uint8_t* block = table.lanes.data() + static_cast<size_t>(minutia) * kLaneBlock;
  auto splat = [](int v) { return _mm_set1_epi8(static_cast<char>(v)); };
  auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)); };
  const __m128i span = splat(angleTolerance >= 128 ? 255 : 2 * angleTolerance);
  const __m128i length = splat(edge.length < 255 ? edge.length : 255);
  const __m128i l = load(kLaneLength);
  // x <= y on unsigned bytes is "x minus y, saturated, is zero"; so is |x - y| <= z.
  __m128i off = _mm_or_si128(
      _mm_subs_epu8(_mm_sub_epi8(load(kLaneFromAngle), splat(edge.fromAngle - angleTolerance)), span),
      _mm_subs_epu8(_mm_sub_epi8(load(kLaneToAngle), splat(edge.toAngle - angleTolerance)), span));
  const __m128i lengthDifference = _mm_or_si128(_mm_subs_epu8(l, length), _mm_subs_epu8(length, l));
  off = _mm_or_si128(off, _mm_subs_epu8(lengthDifference, splat(edge.lengthTolerance)));
  const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(off, _mm_setzero_si128())));
  return mask & ((1u << block[kLaneCount]) - 1);
#else
  return SameShapeLanesPlain(table, minutia, edge, angleTolerance);
#endif
}

// Whether an edge is among the `rootEdges` shortest of its start minutia.
bool IsRootEdge(const EdgeTable& table, std::size_t edge, int rootEdges);

// The root edges (the shortest `rootEdges` per minutia: enough to find alignments) of the side whose
// edges are looked up, binned by their start angle (16 bins of 22.5 degrees) and stored a byte per
// field, side by side, so that a lookup tests 16 edges at once and skips the bins whose angles
// cannot match.
inline constexpr int kAngleBins = 16;
inline constexpr int kWrappedBins = 3;  // bins 0.. repeated after the last, so that runs wrap
inline constexpr int kIndexLanes = 16;

struct EdgeIndex {
  // Bin b holds the entries [start[b], start[b + 1]); bins 0, 1, 2 follow once more after bin 15,
  // so that any run of up to four neighbouring bins is one range of entries.
  std::array<uint16_t, kAngleBins + 1 + kWrappedBins> start{};
  // Entry e of each field; kIndexLanes entries of padding after the last so whole lanes can be read.
  std::vector<uint8_t> fromAngle, toAngle, length, minutia;
};

EdgeIndex BuildEdgeIndex(const EdgeTable& table, int rootEdges);

// The run of index entries whose start angle can be within `angleTolerance` of `fromAngle`.
struct IndexRange {
  int lo, hi;
};
inline IndexRange CandidateRange(const EdgeIndex& index, uint8_t fromAngle, int angleTolerance) {
  const int bin0 = static_cast<uint8_t>(fromAngle - angleTolerance) >> 4;
  const int bin1 = static_cast<uint8_t>(fromAngle + angleTolerance) >> 4;
  const int run = ((bin1 - bin0) & (kAngleBins - 1)) + 1;
  if (angleTolerance < 64 && run <= kWrappedBins + 1) return {index.start[bin0], index.start[bin0 + run]};
  return {0, index.start[kAngleBins]};
}

// Whether an indexed edge has the same shape as `edge`: both angles within `angleTolerance`
// direction steps and the length within the edge's lengthTolerance. An angle a is within tolerance
// of c when a - (c - tolerance) wraps to at most twice the tolerance.
struct ShapeQuery {
  uint8_t fromLow, toLow, span, length, tolerance;
  ShapeQuery(const Edge& edge, int angleTolerance)
      : fromLow(static_cast<uint8_t>(edge.fromAngle - angleTolerance)),
        toLow(static_cast<uint8_t>(edge.toAngle - angleTolerance)),
        span(static_cast<uint8_t>(angleTolerance >= 128 ? 255 : 2 * angleTolerance)),
        length(static_cast<uint8_t>(edge.length < 255 ? edge.length : 255)),
        tolerance(edge.lengthTolerance) {}
  bool Matches(uint8_t f, uint8_t t, uint8_t l) const {
    return static_cast<uint8_t>(f - fromLow) <= span && static_cast<uint8_t>(t - toLow) <= span &&
           (l > length ? l - length : length - l) <= tolerance;
  }
};

// Calls found(minutia), in entry order, with the start minutia of every indexed edge of the same
// shape as `edge`, one entry at a time: the reference for the SSE2 lookup below.
template <typename Found>
void ForEachSameShapePlain(const EdgeIndex& index, const Edge& edge, int angleTolerance, Found&& found) {
  const ShapeQuery q(edge, angleTolerance);
  const IndexRange range = CandidateRange(index, edge.fromAngle, angleTolerance);
  for (int e = range.lo; e < range.hi; ++e) {
    if (q.Matches(index.fromAngle[e], index.toAngle[e], index.length[e]))
      found(static_cast<int>(index.minutia[e]));
  }
}

// The same calls in the same order, 16 entries at a time where SSE2 is available.
template <typename Found>
void ForEachSameShape(const EdgeIndex& index, const Edge& edge, int angleTolerance, Found&& found) {
#if defined(__SSE2__)
  const ShapeQuery q(edge, angleTolerance);
  const IndexRange range = CandidateRange(index, edge.fromAngle, angleTolerance);
  auto splat = [](uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); };
  const __m128i fromLow = splat(q.fromLow), toLow = splat(q.toLow), span = splat(q.span);
  const __m128i length = splat(q.length), tolerance = splat(q.tolerance);
  for (int e0 = range.lo; e0 < range.hi; e0 += kIndexLanes) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.fromAngle.data() + e0));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.toAngle.data() + e0));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.length.data() + e0));
    // x <= y on unsigned bytes is "x minus y, saturated, is zero"; so is |x - y| <= z.
    __m128i off = _mm_or_si128(_mm_subs_epu8(_mm_sub_epi8(f, fromLow), span),
                               _mm_subs_epu8(_mm_sub_epi8(t, toLow), span));
    const __m128i lengthDifference = _mm_or_si128(_mm_subs_epu8(l, length), _mm_subs_epu8(length, l));
    off = _mm_or_si128(off, _mm_subs_epu8(lengthDifference, tolerance));
    const __m128i hit = _mm_cmpeq_epi8(off, _mm_setzero_si128());
    const int lanes = range.hi - e0 < kIndexLanes ? range.hi - e0 : kIndexLanes;
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit)) & ((1u << lanes) - 1);
    for (; mask != 0; mask &= mask - 1) found(static_cast<int>(index.minutia[e0 + std::countr_zero(mask)]));
  }
#else
  ForEachSameShapePlain(index, edge, angleTolerance, found);
#endif
}

}  // namespace vek
