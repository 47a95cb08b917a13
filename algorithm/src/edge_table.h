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
// The same into `table`, reusing its memory (a search prepares thousands of templates in turn).
void BuildEdgeTableInto(const std::vector<Minutia>& minutiae, const Parameters& p, int neighbours,
                        EdgeTable& table);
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

// The root edges of the side whose edges are looked up, by shape cell, for a template compared with
// many others (a search's probe): it is built once, and each edge of the other side then finds the
// edges of the same shape in one cell instead of scanning a run of angle bins. A cell spans 8
// direction steps of each angle and 8 px of length; an edge is listed in every cell its tolerances
// reach, with what the exact shape test needs, so a lookup finds exactly the edges ForEachSameShape
// finds, in another order. A cell's edges lie in groups of four, side by side a byte per field, so
// that one group is tested at once without a branch per edge.
struct ShapeGroup {
  static constexpr int kPlaces = 4;
  // The edges' lengths, angles less the angle tolerance (ShapeQuery) and length tolerances, in the
  // order of an edge's own bytes (ShapeKey), so that one load and two unpacks give the query ...
  uint8_t length[kPlaces] = {}, fromLow[kPlaces] = {}, toLow[kPlaces] = {}, tolerance[kPlaces] = {};
  // ... their start minutiae's directions and indices, so that a search's pose votes can test the
  // turn of four pairs at once (and read 16 bytes from `direction` within the group) ...
  uint8_t direction[kPlaces] = {}, minutia[kPlaces] = {};
  uint32_t next = 0;    // ... the cell's next group, 0 for none ...
  uint32_t filled = 0;  // ... and bit k set when place k holds an edge
};

struct RootShapeTable {
  static constexpr int kAngleShift = 3, kLengthShift = 3;  // 8 direction steps, 8 px a cell
  static constexpr int kAngleCells = 256 >> kAngleShift, kLengthCells = 256 >> kLengthShift;
  static constexpr int kCells = kAngleCells * kAngleCells * kLengthCells;
  uint8_t span = 0;             // twice the angle tolerance (255: any angle)
  std::vector<uint32_t> first;  // each cell's first group; group 0 is empty and ends every chain
  std::vector<ShapeGroup> groups;

  // Length first: root edges are short, so the cells lookups reach lie together in a few
  // kilobytes rather than spread over the whole table.
  static int CellOf(uint8_t fromAngle, uint8_t toAngle, uint8_t length) {
    return ((length >> kLengthShift) * kAngleCells + (fromAngle >> kAngleShift)) * kAngleCells +
           (toAngle >> kAngleShift);
  }
};

// The table of `table`'s root edges (the shortest `rootEdges` of each minutia), for lookups with
// `angleTolerance`.
RootShapeTable BuildRootShapeTable(const EdgeTable& table, const std::vector<Minutia>& minutiae,
                                   int rootEdges, int angleTolerance);

// An edge's shape as one word: length (capped at 255) in the low byte, then the start and the end
// angle.
inline uint32_t ShapeKey(uint8_t length, uint8_t fromAngle, uint8_t toAngle) {
  return static_cast<uint32_t>(length) | static_cast<uint32_t>(fromAngle) << 8 |
         static_cast<uint32_t>(toAngle) << 16;
}

// Bit k set when place k of `g` holds an edge of the same shape as the edge whose ShapeKey is `key`,
// one place at a time: the reference for the SSE2 test below.
inline uint32_t SameShapePlacesPlain(const ShapeGroup& g, uint8_t span, uint32_t key) {
  const uint8_t length = static_cast<uint8_t>(key), fromAngle = static_cast<uint8_t>(key >> 8),
                toAngle = static_cast<uint8_t>(key >> 16);
  uint32_t ok = 0;
  for (int k = 0; k < ShapeGroup::kPlaces; ++k) {
    const int d = length > g.length[k] ? length - g.length[k] : g.length[k] - length;
    ok |= static_cast<uint32_t>(static_cast<uint8_t>(fromAngle - g.fromLow[k]) <= span &&
                                static_cast<uint8_t>(toAngle - g.toLow[k]) <= span && d <= g.tolerance[k])
          << k;
  }
  return ok & g.filled;
}

// The same, the four places at once where SSE2 is available.
inline uint32_t SameShapePlaces(const ShapeGroup& g, uint8_t span, uint32_t key) {
#if defined(__SSE2__)
  static_assert(sizeof(ShapeGroup::length) * 4 == 16, "one SSE2 register holds a group's fields");
  const __m128i fields = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&g));
  // Each byte of the key four times: length in bytes 0..3, start angle 4..7, end angle 8..11.
  __m128i query = _mm_cvtsi32_si128(static_cast<int>(key));
  query = _mm_unpacklo_epi8(query, query);
  query = _mm_unpacklo_epi16(query, query);
  // Angles (bytes 4..11): the query less the low end, wrapped, at most the span. Lengths (0..3): the
  // difference at most the tolerance, moved beside them. x <= y on bytes: x - y saturated is 0.
  const __m128i angles =
      _mm_and_si128(_mm_subs_epu8(_mm_sub_epi8(query, fields), _mm_set1_epi8(static_cast<char>(span))),
                    _mm_setr_epi32(0, -1, -1, 0));
  const __m128i difference = _mm_sub_epi8(_mm_max_epu8(query, fields), _mm_min_epu8(query, fields));
  const __m128i lengths =
      _mm_and_si128(_mm_subs_epu8(difference, _mm_srli_si128(fields, 12)), _mm_setr_epi32(-1, 0, 0, 0));
  const uint32_t ok = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(angles, lengths), _mm_setzero_si128())));
  return ok & (ok >> 4) & (ok >> 8) & g.filled;
#else
  return SameShapePlacesPlain(g, span, key);
#endif
}

// Bit k set when the start minutia of place k of `g` is turned by at most `maxTurn` direction
// steps either way from `direction`: the minutia pairs a finger laid on the plate can form. One
// place at a time: the reference for the SSE2 test below.
inline uint32_t TurnedWithinPlain(const ShapeGroup& g, uint8_t direction, int maxTurn) {
  uint32_t near = 0;
  for (int k = 0; k < ShapeGroup::kPlaces; ++k) {
    near |= static_cast<uint32_t>(static_cast<uint8_t>(direction - g.direction[k] + maxTurn) <= 2 * maxTurn)
            << k;
  }
  return near;
}

// The same, the four places at once where SSE2 is available.
inline uint32_t TurnedWithin(const ShapeGroup& g, uint8_t direction, int maxTurn) {
#if defined(__SSE2__)
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.direction));  // 4 directions first
  // |direction - d| <= maxTurn: direction - d + maxTurn, wrapped, at most 2 maxTurn.
  const __m128i off = _mm_subs_epu8(_mm_add_epi8(_mm_sub_epi8(_mm_set1_epi8(static_cast<char>(direction)), d),
                                                 _mm_set1_epi8(static_cast<char>(maxTurn))),
                                    _mm_set1_epi8(static_cast<char>(2 * maxTurn)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(off, _mm_setzero_si128()))) & 0xF;
#else
  return TurnedWithinPlain(g, direction, maxTurn);
#endif
}

// Calls found(minutia) with the start minutia of every edge in `shapes` of the same shape as an edge
// with these angles and length (capped at 255): the same edges ForEachSameShape finds when the
// roles are swapped, since the test is the looked-up edge's tolerance either way.
template <typename Found>
void ForEachSameShapeIn(const RootShapeTable& shapes, uint8_t fromAngle, uint8_t toAngle, uint8_t length,
                        Found&& found) {
  const uint32_t key = ShapeKey(length, fromAngle, toAngle);
  for (uint32_t g = shapes.first[RootShapeTable::CellOf(fromAngle, toAngle, length)]; g != 0;) {
    const ShapeGroup& group = shapes.groups[g];
    for (uint32_t hit = SameShapePlaces(group, shapes.span, key); hit != 0; hit &= hit - 1) {
      found(static_cast<int>(group.minutia[std::countr_zero(hit)]));
    }
    g = group.next;
  }
}
}  // namespace vek
