// Stage: pose votes of a search's first screen (pose_votes.h). Pure, any thread.
#include "pose_votes.h"

#include <algorithm>
#include <array>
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
constexpr int kMaxTurn = 96;      // direction steps
constexpr int kMaxShift = 768;    // px: the farthest a minutia's 9-bit coordinates reach (723 px)
constexpr int kFrameExtent = 512;  // px: the largest 9-bit coordinate and one
constexpr int kTurnCells = (2 * kMaxTurn + kTurnCell) / kTurnCell + 1;
constexpr int kShiftCells = (2 * kMaxShift + kFrameExtent + kShiftCell) / kShiftCell + 1;
constexpr size_t kGridCells = static_cast<size_t>(kTurnCells) * kShiftCells * kShiftCells;

// One grid's cell of a proposal; `half` the grid's offset (0, or half a cell in every dimension).
inline uint32_t CellOf(int turn, int dx, int dy, int half) {
  const int t = static_cast<unsigned>(turn + kMaxTurn + half * (kTurnCell / 2)) / kTurnCell;
  const int x = static_cast<unsigned>(dx + kMaxShift + half * (kShiftCell / 2)) / kShiftCell;
  const int y = static_cast<unsigned>(dy + kMaxShift + half * (kShiftCell / 2)) / kShiftCell;
  return static_cast<uint32_t>(half * kGridCells + (static_cast<size_t>(t) * kShiftCells + x) * kShiftCells + y);
}

}  // namespace

PoseEvidence PoseVote(const RootShapeTable& shapes, const std::vector<Minutia>& probe,
                      const PoseCandidate& candidate, PoseScratch& s, const Parameters& p) {
  const int n = candidate.count;
  if (n == 0 || probe.empty()) return {};
  if (s.cells.size() != 2 * kGridCells) s.cells.assign(2 * kGridCells, 0);

  // The proposals: every root edge's same-shape edges in the probe. Each group's four places are
  // written whether they hold a same-shape edge or not, and counted only when they do: no branch
  // depends on the shapes.
  // Raw pointers: the byte stores below could otherwise alias the vectors' own and reload them.
  const int maxTurn = std::min(p.searchPoseMaxTurn, kMaxTurn);
  size_t count = 0;
  size_t room = s.pairs.size();
  uint16_t* pairs = s.pairs.data();
  const ShapeGroup* groups = shapes.groups.data();
  const uint32_t* firstGroup = shapes.first.data();
  for (int m = 0; m < n; ++m) {
    const uint8_t direction = candidate.minutiae[m].direction;
    const int end = std::min<int>(candidate.first[m + 1], candidate.first[m] + p.rootEdges);
    for (int e = candidate.first[m]; e < end; ++e) {
      const uint8_t* edge = candidate.edges + 5 * static_cast<size_t>(e);  // length, angles, ...
      const uint32_t key = ShapeKey(edge[0], edge[1], edge[2]);
      for (uint32_t g = firstGroup[RootShapeTable::CellOf(edge[1], edge[2], edge[0])];;) {
        const ShapeGroup& group = groups[g];
        const uint32_t same = SameShapePlaces(group, shapes.span, key) & TurnedWithin(group, direction, maxTurn);
        if (room < count + ShapeGroup::kPlaces) {
          s.pairs.resize(2 * (count + ShapeGroup::kPlaces));
          room = s.pairs.size();
          pairs = s.pairs.data();
        }
        // The places that hold one, in order, written side by side (none waits for the count).
        for (int k = 0; k < ShapeGroup::kPlaces; ++k) {
          pairs[count] = static_cast<uint16_t>(group.minutia[k] << 8 | m);
          count += (same >> k) & 1;
        }
        g = group.next;
        if (g == 0) break;
      }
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
