// Stage: false-minutiae removal. Each filter below marks the candidates of one kind of artefact;
// FilterMinutiae composes them. Every mark is taken over the whole candidate list, so their order
// does not matter; clusters are then judged among the survivors. Pure, any thread.
#include "minutiae_filter.h"

#include <algorithm>
#include <array>

#include "fixed_math.h"

namespace vek {
namespace {

using Removed = std::vector<uint8_t>;  // per candidate: 1 once a filter has found it false

// The filter's lengths hold at Parameters::filterReferencePeriod; at a minutia they scale with the
// period of its block. Without a period grid they stay in pixels.
class LocalLengths {
 public:
  LocalLengths(const Parameters& p, const Grid<uint8_t>* period) : period_(period), blockSize_(p.blockSize) {
    for (size_t k = 0; k < scale_.size(); ++k) {
      scale_[k] = static_cast<int>(256.0f * p.ridgePeriods[k] / p.filterReferencePeriod + 0.5f);
    }
  }

  // `length` px at the reference period, in px at the period of m's block (rounded).
  int At(int length, const Minutia& m) const {
    if (period_ == nullptr) return length;
    const int bx = std::min(m.x / blockSize_, period_->width - 1);
    const int by = std::min(m.y / blockSize_, period_->height - 1);
    return (length * scale_[period_->at(bx, by)] + 128) / 256;
  }

 private:
  const Grid<uint8_t>* period_;
  int blockSize_;
  std::array<int, kMaxPeriods> scale_{};  // period / reference, in 256ths
};

int Distance2(const Minutia& a, const Minutia& b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The longest branch (px at the reference period) that is an artefact, by where it leads: from an
// ending into a fork or from a fork into an ending, a spur; ending to ending, a short ridge piece;
// fork to fork, a bridge or a lake. A branch that runs on or leaves the print is none (-1).
int ArtefactLength(MinutiaType type, TraceStop stop, const Parameters& p) {
  if (stop != TraceStop::kFork && stop != TraceStop::kEnd) return -1;
  const bool fromEnding = type == MinutiaType::kEnding, toEnding = stop == TraceStop::kEnd;
  if (fromEnding != toEnding) return p.spurLength;
  return fromEnding ? p.shortRidgeLength : p.bridgeLength;
}

// Spurs, short ridge pieces, bridges and lakes: both ends of such a branch are false.
void MarkShortBranches(const std::vector<MinutiaCandidate>& candidates, const LocalLengths& lengths,
                       const Parameters& p, int width, int height, Removed& removed) {
  Grid<int> at(width, height, -1);  // candidate index at each position
  for (size_t i = 0; i < candidates.size(); ++i) {
    at.at(candidates[i].minutia.x, candidates[i].minutia.y) = static_cast<int>(i);
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const MinutiaCandidate& c = candidates[i];
    for (int b = 0; b < c.branchCount; ++b) {
      const BranchTrace& t = c.branches[b];
      const int artefact = ArtefactLength(c.minutia.type, t.stop, p);
      if (artefact < 0 || t.steps > lengths.At(artefact, c.minutia)) continue;
      removed[i] = 1;
      const int partner = at.at(t.endX, t.endY);
      if (partner >= 0) removed[static_cast<size_t>(partner)] = 1;
    }
  }
}

// Broken ridges: two endings close together, each pointing at the other.
void MarkBrokenRidges(const std::vector<MinutiaCandidate>& candidates, const LocalLengths& lengths,
                      const Parameters& p, Removed& removed) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Minutia& a = candidates[i].minutia;
    if (a.type != MinutiaType::kEnding) continue;
    const int gap = lengths.At(p.brokenRidgeGap, a), gap2 = gap * gap;
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const Minutia& b = candidates[j].minutia;
      if (b.type != MinutiaType::kEnding || Distance2(a, b) > gap2) continue;
      const uint8_t ab = DirectionOf(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
      if (DirectionDistance(a.direction, ab) <= p.brokenRidgeAngle &&
          DirectionDistance(b.direction, static_cast<uint8_t>(ab + 128)) <= p.brokenRidgeAngle) {
        removed[i] = removed[j] = 1;
      }
    }
  }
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

// Candidates false by themselves: too unreliable, a branch leaving across the ridge flow (a hook,
// a bridge stub), a ridge cut by the image's edge, or where the print ends.
void MarkLoneArtefacts(const std::vector<MinutiaCandidate>& candidates, const BinaryImage& foreground,
                       const LocalLengths& lengths, const Parameters& p, Removed& removed) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    const MinutiaCandidate& c = candidates[i];
    const Minutia& m = c.minutia;
    if (m.reliability < p.minReliability || c.flowOffset > p.maxFlowOffset ||
        CutByImageEdge(m, foreground.width, foreground.height, p.imageCutReach, p.imageCutAngle) ||
        NearBorder(foreground, m.x, m.y, lengths.At(p.borderDistance, m), p.imageEdgeDistance)) {
      removed[i] = 1;
    }
  }
}

std::vector<Minutia> Survivors(const std::vector<MinutiaCandidate>& candidates, const Removed& removed) {
  std::vector<Minutia> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!removed[i]) out.push_back(candidates[i].minutia);
  }
  return out;
}

// Dense clusters are noise, not skin.
std::vector<Minutia> WithoutClusters(const std::vector<Minutia>& minutiae, const Parameters& p) {
  const int r2 = p.clusterRadius * p.clusterRadius;
  std::vector<Minutia> out;
  for (size_t i = 0; i < minutiae.size(); ++i) {
    int neighbours = 0;
    for (size_t j = 0; j < minutiae.size(); ++j)
      neighbours += (j != i && Distance2(minutiae[i], minutiae[j]) <= r2);
    if (neighbours <= p.clusterMaxNeighbours) out.push_back(minutiae[i]);
  }
  return out;
}

bool RowOrder(const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// The `room` most reliable minutiae (ties in row order), in row order.
std::vector<Minutia> MostReliableInRowOrder(std::vector<Minutia> minutiae, int room) {
  if (static_cast<int>(minutiae.size()) > room) {
    std::stable_sort(minutiae.begin(), minutiae.end(), [](const Minutia& a, const Minutia& b) {
      return a.reliability != b.reliability ? a.reliability > b.reliability : RowOrder(a, b);
    });
    minutiae.resize(static_cast<size_t>(room));
  }
  std::sort(minutiae.begin(), minutiae.end(), RowOrder);
  return minutiae;
}

}  // namespace

std::vector<Minutia> FilterMinutiae(const std::vector<MinutiaCandidate>& candidates,
                                    const BinaryImage& foreground, const Parameters& p,
                                    const Grid<uint8_t>* period) {
  const LocalLengths lengths(p, period);
  Removed removed(candidates.size(), 0);
  MarkShortBranches(candidates, lengths, p, foreground.width, foreground.height, removed);
  MarkBrokenRidges(candidates, lengths, p, removed);
  MarkLoneArtefacts(candidates, foreground, lengths, p, removed);
  return MostReliableInRowOrder(WithoutClusters(Survivors(candidates, removed), p), p.maxMinutiae);
}

}  // namespace vek
