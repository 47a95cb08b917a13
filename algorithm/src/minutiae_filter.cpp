// Stage: false-minutiae removal. Pure, any thread.
#include "minutiae_filter.h"

#include <algorithm>
#include <array>

#include "fixed_math.h"

namespace vek {
namespace {

// Near the border: the foreground ends within `d` px in one of eight directions, or the image ends
// within `edge` px. Where the mask reaches the image's edge, the mask is read at that edge.
bool NearBorder(const BinaryImage& fg, int x, int y, int d, int edge) {
  static constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (int k = 0; k < 8; ++k) {
    // Diagonal probes at the same Euclidean distance (d / sqrt 2 on each axis, 181/256).
    const int s = (k & 1) ? d * 181 / 256 : d;
    const int e = (k & 1) ? edge * 181 / 256 : edge;
    if (!fg.contains(x + kDx[k] * e, y + kDy[k] * e)) return true;
    if (!fg.clamped(x + kDx[k] * s, y + kDy[k] * s)) return true;
  }
  return false;
}

// A ridge that runs into the image's edge ends where the filters lose it, some way inside: an
// ending within `reach` px of an edge that points at that edge is the cut, not skin.
bool CutByImageEdge(const Minutia& m, int width, int height, int reach, int angle) {
  if (m.type != MinutiaType::kEnding) return false;
  const struct {
    int distance;
    uint8_t outwards;  // direction pointing out of the image across that edge
  } edges[4] = {{m.x, 128}, {width - 1 - m.x, 0}, {m.y, 192}, {height - 1 - m.y, 64}};
  for (const auto& e : edges) {
    if (e.distance < reach && DirectionDistance(m.direction, e.outwards) <= angle) return true;
  }
  return false;
}

int Distance2(const Minutia& a, const Minutia& b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

std::vector<Minutia> FilterMinutiae(const std::vector<MinutiaCandidate>& candidates,
                                    const BinaryImage& foreground, const Parameters& p,
                                    const Grid<uint8_t>* period) {
  const int n = static_cast<int>(candidates.size());
  // Spurs, short pieces, bridges, broken-ridge gaps and the border are measured in ridge periods: a length of
  // the parameters holds at filterReferencePeriod and scales with the period of the minutia's block.
  std::array<int, kMaxPeriods> periodScale{};  // period / reference, in 256ths
  for (int k = 0; k < kMaxPeriods; ++k) {
    periodScale[static_cast<size_t>(k)] =
        period ? static_cast<int>(256.0f * p.ridgePeriods[static_cast<size_t>(k)] / p.filterReferencePeriod +
                                  0.5f)
               : 256;
  }
  auto scaled = [&](int length, const Minutia& m) {
    if (period == nullptr) return length;
    const int bx = std::min(m.x / p.blockSize, period->width - 1);
    const int by = std::min(m.y / p.blockSize, period->height - 1);
    return (length * periodScale[period->at(bx, by)] + 128) / 256;
  };
  std::vector<uint8_t> keep(n, 1);
  Grid<int> at(foreground.width, foreground.height, -1);
  for (int i = 0; i < n; ++i) at.at(candidates[i].minutia.x, candidates[i].minutia.y) = i;

  auto dropPartner = [&](const BranchTrace& t) {
    const int j = at.at(t.endX, t.endY);
    if (j >= 0) keep[j] = 0;
  };
  for (int i = 0; i < n; ++i) {
    const MinutiaCandidate& c = candidates[i];
    for (int b = 0; b < c.branchCount; ++b) {
      const BranchTrace& t = c.branches[b];
      const bool ending = c.minutia.type == MinutiaType::kEnding;
      const int spurLength = scaled(p.spurLength, c.minutia);
      const bool spur = t.stop == TraceStop::kFork && ending && t.steps <= spurLength;
      const bool spurFromFork = t.stop == TraceStop::kEnd && !ending && t.steps <= spurLength;
      const bool shortPiece =
          t.stop == TraceStop::kEnd && ending && t.steps <= scaled(p.shortRidgeLength, c.minutia);
      const bool bridge =
          t.stop == TraceStop::kFork && !ending && t.steps <= scaled(p.bridgeLength, c.minutia);
      if (spur || spurFromFork || shortPiece || bridge) {
        keep[i] = 0;
        dropPartner(t);
      }
    }
  }
  // Broken ridges: two endings close together, each pointing at the other.
  for (int i = 0; i < n; ++i) {
    const Minutia& a = candidates[i].minutia;
    if (a.type != MinutiaType::kEnding) continue;
    const int gap = scaled(p.brokenRidgeGap, a), gap2 = gap * gap;
    for (int j = i + 1; j < n; ++j) {
      const Minutia& b = candidates[j].minutia;
      if (b.type != MinutiaType::kEnding || Distance2(a, b) > gap2) continue;
      const uint8_t ab = DirectionOf(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
      if (DirectionDistance(a.direction, ab) <= p.brokenRidgeAngle &&
          DirectionDistance(b.direction, static_cast<uint8_t>(ab + 128)) <= p.brokenRidgeAngle) {
        keep[i] = keep[j] = 0;
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (candidates[i].minutia.reliability < p.minReliability) keep[i] = 0;
    // A branch that leaves across the ridge flow is a skeleton artefact (a hook, a bridge stub).
    if (candidates[i].flowOffset > p.maxFlowOffset) keep[i] = 0;
    if (CutByImageEdge(candidates[i].minutia, foreground.width, foreground.height, p.imageCutReach,
                       p.imageCutAngle)) {
      keep[i] = 0;
    }
    if (keep[i] && NearBorder(foreground, candidates[i].minutia.x, candidates[i].minutia.y,
                              scaled(p.borderDistance, candidates[i].minutia), p.imageEdgeDistance)) {
      keep[i] = 0;
    }
  }
  std::vector<Minutia> kept;
  for (int i = 0; i < n; ++i) {
    if (keep[i]) kept.push_back(candidates[i].minutia);
  }
  // Dense clusters are noise, not skin.
  const int r2 = p.clusterRadius * p.clusterRadius;
  std::vector<Minutia> out;
  for (const Minutia& m : kept) {
    int neighbours = 0;
    for (const Minutia& o : kept) neighbours += (&o != &m && Distance2(m, o) <= r2) ? 1 : 0;
    if (neighbours <= p.clusterMaxNeighbours) out.push_back(m);
  }
  auto rowOrder = [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
  if (static_cast<int>(out.size()) > p.maxMinutiae) {
    std::stable_sort(out.begin(), out.end(), [&](const Minutia& a, const Minutia& b) {
      return a.reliability != b.reliability ? a.reliability > b.reliability : rowOrder(a, b);
    });
    out.resize(p.maxMinutiae);
  }
  std::sort(out.begin(), out.end(), rowOrder);
  return out;
}

}  // namespace vek
