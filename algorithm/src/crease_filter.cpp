// Stage: facing endings across a crease, removed in pairs. Integer geometry and the library's own
// angle arithmetic: identical on both builds. Pure, any thread.
#include "crease_filter.h"

#include <algorithm>

#include "fixed_math.h"

namespace vek {
namespace {

// `length` px at Parameters::filterReferencePeriod, in px at the period of the block at (x, y).
int LocalLength(int length, int x, int y, const Parameters& p, const Grid<uint8_t>* period) {
  if (period == nullptr) return length;
  const int bx = std::min(x / p.blockSize, period->width - 1),
            by = std::min(y / p.blockSize, period->height - 1);
  return static_cast<int>(
      static_cast<float>(length) * p.ridgePeriods[period->at(bx, by)] / p.filterReferencePeriod + 0.5f);
}

// No ridge pixel on the straight line between a and b, apart from `skip` px at each end (where the
// ridge pieces themselves end).
bool ClearValleyBetween(const Minutia& a, const Minutia& b, const BinaryImage& ridges, int skip) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  const int steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  if (steps == 0) return true;  // the same pixel: nothing lies between
  for (int s = skip; s <= steps - skip; ++s) {
    // Rounded to the nearest pixel of the line, in integers.
    const int x = a.x + (2 * s * dx + (dx < 0 ? -steps : steps)) / (2 * steps);
    const int y = a.y + (2 * s * dy + (dy < 0 ? -steps : steps)) / (2 * steps);
    if (ridges.clamped(x, y)) return false;
  }
  return true;
}

// a and b face each other across a gap along the flow: each points at the other's side, their
// directions are nearly opposite, and b lies within `offset` px of the line a points along.
bool FacingAcross(const Minutia& a, const Minutia& b, int gap, int offset, const Parameters& p) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  if (dx * dx + dy * dy > gap * gap) return false;
  if (DirectionDistance(a.direction, static_cast<uint8_t>(b.direction + 128)) > p.creaseAngle) return false;
  // Lateral offset of b from a's direction line, and b ahead of a: cross and dot products in Q14.
  const int64_t c = CosQ14(a.direction), s = SinQ14(a.direction);
  const int64_t ahead = dx * c + dy * s, across = dx * s - dy * c;
  return ahead > 0 && (across < 0 ? -across : across) <= int64_t{offset} << 14;
}

}  // namespace

std::vector<MinutiaCandidate> WithoutCreaseSides(const std::vector<MinutiaCandidate>& candidates,
                                                 const BinaryImage& ridges, const Parameters& p,
                                                 const Grid<uint8_t>* period) {
  struct Pair {
    size_t a, b;
    int midX2, midY2;  // twice the midpoint, px
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Minutia& a = candidates[i].minutia;
    if (a.type != MinutiaType::kEnding) continue;
    const int gap = LocalLength(p.creaseGap, a.x, a.y, p, period);
    const int offset = LocalLength(p.creaseOffset, a.x, a.y, p, period);
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const Minutia& b = candidates[j].minutia;
      if (b.type != MinutiaType::kEnding) continue;
      if (FacingAcross(a, b, gap, offset, p) && FacingAcross(b, a, gap, offset, p) &&
          ClearValleyBetween(a, b, ridges, p.creaseEndSkip)) {
        pairs.push_back({i, j, a.x + b.x, a.y + b.y});
      }
    }
  }
  // A crease crosses several ridges: a pair counts when another pair lies along the same line,
  // its midpoint within creaseNeighbourDistance; a lone facing pair is left to the filter.
  std::vector<uint8_t> side(candidates.size(), 0);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const Minutia& a = candidates[pairs[k].a].minutia;
    const int reach2 = 2 * LocalLength(p.creaseNeighbourDistance, a.x, a.y, p, period);
    for (size_t l = 0; l < pairs.size(); ++l) {
      const int dx = pairs[l].midX2 - pairs[k].midX2, dy = pairs[l].midY2 - pairs[k].midY2;
      if (l == k || dx * dx + dy * dy > reach2 * reach2) continue;
      side[pairs[k].a] = side[pairs[k].b] = 1;
      break;
    }
  }
  std::vector<MinutiaCandidate> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!side[i]) out.push_back(candidates[i]);
  }
  return out;
}

}  // namespace vek
