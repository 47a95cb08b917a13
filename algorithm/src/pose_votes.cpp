// Stage: pose votes of a search's first screen (pose_votes.h). Pure, any thread.
#include "pose_votes.h"

#include <algorithm>
#include <utility>

#include "fixed_math.h"

namespace vek {
namespace {

// The pose grid. A cell spans kTurnCell direction steps (22.5 degrees) and kShiftCell px each way:
// between 16 and 32 px measure worse (16 splits a distorted mate's bundle, 32 lets chance proposals
// gather). Constants, so that finding a cell costs shifts and multiplications, not divisions. A
// proposal's turn is at most Parameters::searchPoseMaxTurn steps either way (less than kMaxTurn)
// and its shift lies within the frame plus the farthest a minutia can lie from the origin, turned:
// the grid covers exactly that, so no proposal falls outside.
constexpr int kTurnCell = 16;
constexpr int kShiftCell = 24;
constexpr int kMaxTurn = 96;       // direction steps
constexpr int kMaxShift = 768;     // px: the farthest a minutia's 9-bit coordinates reach (723 px)
constexpr int kFrameExtent = 512;  // px: the largest 9-bit coordinate and one
constexpr int kTurnCells = (2 * kMaxTurn + kTurnCell) / kTurnCell + 1;
constexpr int kShiftCells = (2 * kMaxShift + kFrameExtent + kShiftCell) / kShiftCell + 1;
constexpr size_t kGridCells = static_cast<size_t>(kTurnCells) * kShiftCells * kShiftCells;

// One grid's cell of a proposal; `half` the grid's offset (0, or half a cell in every dimension).
inline uint32_t CellOf(int turn, int dx, int dy, int half) {
  const int t = static_cast<unsigned>(turn + kMaxTurn + half * (kTurnCell / 2)) / kTurnCell;
  const int x = static_cast<unsigned>(dx + kMaxShift + half * (kShiftCell / 2)) / kShiftCell;
  const int y = static_cast<unsigned>(dy + kMaxShift + half * (kShiftCell / 2)) / kShiftCell;
  return static_cast<uint32_t>(half * kGridCells + (static_cast<size_t>(t) * kShiftCells + x) * kShiftCells +
                               y);
}

}  // namespace

PoseEvidence PoseVote(const RootShapeTable& shapes, const std::vector<Minutia>& probe,
                      const PoseCandidate& candidate, PoseScratch& s, const Parameters& p) {
  const int n = candidate.count;
  if (n == 0 || probe.empty()) return {};
  if (s.cells.size() != 2 * kGridCells) s.cells.assign(2 * kGridCells, 0);

  // The proposals: every root edge's same-shape edges in the probe turned little enough. First the
  // groups each root edge meets and which of their places pair (each lookup on its own, so that
  // the next one's loads need not wait for this one's result), then the pairs themselves: each
  // group's four places are written whether they pair or not and counted only when they do, so no
  // branch depends on the shapes. Raw pointers: the byte stores could otherwise alias the vectors'
  // own and reload them.
  const int maxTurn = std::min(p.searchPoseMaxTurn, kMaxTurn);
  const ShapeGroup* groups = shapes.groups.data();
  const uint32_t* firstGroup = shapes.first.data();
  const size_t lookups = static_cast<size_t>(candidate.first[n]);  // at most this many root edges
  if (s.met.size() < lookups) s.met.resize(lookups);
  size_t metCount = 0;
  uint64_t* met = s.met.data();  // group << 16 | candidate minutia << 8 | places that pair
  // Room for one more: a root edge meets one group, or more where its cell chains them.
  auto room = [&] {
    if (metCount == s.met.size()) {
      s.met.resize(2 * metCount + 16);
      met = s.met.data();
    }
  };
  for (int m = 0; m < n; ++m) {
    const uint8_t direction = candidate.minutiae[m].direction;
    const int end = std::min<int>(candidate.first[m + 1], candidate.first[m] + p.rootEdges);
    for (int e = candidate.first[m]; e < end; ++e) {
      const uint8_t* edge = candidate.edges + 5 * static_cast<size_t>(e);  // length, angles, ...
      const uint32_t key = ShapeKey(edge[0], edge[1], edge[2]);
      uint32_t g = firstGroup[RootShapeTable::CellOf(edge[1], edge[2], edge[0])];
      const ShapeGroup& group = groups[g];
      const uint32_t same =
          SameShapePlaces(group, shapes.span, key) & TurnedWithin(group, direction, maxTurn);
      room();
      met[metCount++] = static_cast<uint64_t>(g) << 16 | static_cast<uint32_t>(m) << 8 | same;
      // A cell of more than four edges chains further groups (rare).
      for (g = group.next; g != 0; g = groups[g].next) {
        room();
        const uint32_t more =
            SameShapePlaces(groups[g], shapes.span, key) & TurnedWithin(groups[g], direction, maxTurn);
        met[metCount++] = static_cast<uint64_t>(g) << 16 | static_cast<uint32_t>(m) << 8 | more;
      }
    }
  }
  if (s.pairs.size() < ShapeGroup::kPlaces * metCount) s.pairs.resize(ShapeGroup::kPlaces * metCount);
  uint16_t* pairs = s.pairs.data();
  size_t count = 0;
  for (size_t k = 0; k < metCount; ++k) {
    const ShapeGroup& group = groups[met[k] >> 16];
    const uint32_t m = static_cast<uint32_t>(met[k] >> 8) & 0xFF, same = static_cast<uint32_t>(met[k]) & 0xF;
    for (int place = 0; place < ShapeGroup::kPlaces; ++place) {
      pairs[count] = static_cast<uint16_t>(group.minutia[place] << 8 | m);
      count += (same >> place) & 1;
    }
  }

  // Their votes, in both grids, and the support of their minutia pairs where they are turned no
  // more than a root may be.
  if (s.touched.size() < 2 * count) s.touched.resize(2 * count);
  uint32_t* touched = s.touched.data();
  uint8_t* cells = s.cells.data();
  const size_t pairCells = static_cast<size_t>(probe.size()) << 8;  // probe minutia << 8 | candidate minutia
  if (s.support.size() < pairCells) s.support.assign(pairCells, 0);
  uint8_t* support = s.support.data();
  const int rootTurn = p.maxRootRotation;
  const Minutia* probeMinutiae = probe.data();
  size_t touchedCount = 0;
  int best = 0;
  for (size_t h = 0; h < count; ++h) {
    const Minutia a = probeMinutiae[pairs[h] >> 8];
    const Minutia b = candidate.minutiae[pairs[h] & 0xFF];
    const uint8_t rotation = static_cast<uint8_t>(b.direction - a.direction);
    const int turn = static_cast<int8_t>(rotation);
    support[pairs[h]] = static_cast<uint8_t>(support[pairs[h]] + (turn <= rootTurn && turn >= -rootTurn));
    const int32_t c = CosQ14(rotation), sn = SinQ14(rotation);
    const int dx = b.x - ((c * a.x - sn * a.y + 8192) >> 14);
    const int dy = b.y - ((sn * a.x + c * a.y + 8192) >> 14);
    for (int half = 0; half < 2; ++half) {
      const uint32_t cell = CellOf(turn, dx, dy, half);
      const uint8_t votes = cells[cell];
      touched[touchedCount] = cell;
      touchedCount += votes == 0;
      const uint8_t now = static_cast<uint8_t>(votes + (votes != 255));
      cells[cell] = now;
      best = std::max<int>(best, now);
    }
  }
  for (size_t t = 0; t < touchedCount; ++t) cells[touched[t]] = 0;
  // The three best-supported pairs (each read once: it is cleared as it is read).
  uint32_t first = 0, second = 0, third = 0;
  for (size_t h = 0; h < count; ++h) {
    const uint32_t v = support[pairs[h]];
    support[pairs[h]] = 0;
    if (v <= third) continue;
    third = v;
    if (third > second) std::swap(third, second);
    if (second > first) std::swap(second, first);
  }
  const int fewer = std::min<int>(n, static_cast<int>(probe.size()));
  return {static_cast<uint32_t>(best) * 65536u / static_cast<uint32_t>(fewer), first + second + third};
}
}  // namespace vek
