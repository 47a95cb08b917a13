// Stage: minutiae candidates by transition count, with skeleton tracing of every branch.
// Integer geometry and the own atan2: deterministic. Pure, any thread.
#include "minutiae_detection.h"

#include "fixed_math.h"
#include "thinning.h"

namespace vek {
namespace {

bool Adjacent(int ax, int ay, int bx, int by) {
  const int dx = ax - bx, dy = ay - by;
  return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

// The next pixel along a skeleton line entered from (px, py): a set neighbour of (cx, cy) that is
// neither the previous pixel nor adjacent to it, 4-neighbours first. False at a dead end.
bool NextAlongLine(int bits, int cx, int cy, int px, int py, int& nx, int& ny) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = pass; k < 8; k += 2) {
      if (!(bits & (1 << k))) continue;
      const int qx = cx + kNeighbourDx[k], qy = cy + kNeighbourDy[k];
      if (Adjacent(qx, qy, px, py)) continue;
      nx = qx;
      ny = qy;
      return true;
    }
  }
  return false;
}

// Follows the skeleton from (sx, sy) through its neighbour (fx, fy) for at most maxSteps steps.
BranchTrace Trace(const BinaryImage& skel, const BinaryImage& fg, int sx, int sy, int fx, int fy,
                  int probeSteps, int maxSteps) {
  BranchTrace t;
  int px = sx, py = sy, cx = fx, cy = fy;
  t.probeX = static_cast<int16_t>(cx);
  t.probeY = static_cast<int16_t>(cy);
  for (t.steps = 1;; ++t.steps) {
    if (t.steps <= probeSteps) {
      t.probeX = static_cast<int16_t>(cx);
      t.probeY = static_cast<int16_t>(cy);
    }
    t.endX = static_cast<int16_t>(cx);
    t.endY = static_cast<int16_t>(cy);
    if (cx <= 0 || cy <= 0 || cx >= skel.width - 1 || cy >= skel.height - 1 || !fg.at(cx, cy)) {
      t.stop = TraceStop::kLost;
      return t;
    }
    const int bits = NeighbourBits(skel, cx, cy);
    const int tr = Branches(bits);
    // A fork pixel next to the start is part of the start's own junction, not another fork.
    if (tr >= 3 && !Adjacent(cx, cy, sx, sy)) {
      t.stop = TraceStop::kFork;
      return t;
    }
    if (tr <= 1 && NeighbourCount(bits) <= 2) {
      t.stop = TraceStop::kEnd;
      return t;
    }
    if (t.steps >= maxSteps) {
      t.stop = TraceStop::kLength;
      return t;
    }
    int nx = -1, ny = -1;
    if (!NextAlongLine(bits, cx, cy, px, py, nx, ny)) {
      t.stop = TraceStop::kEnd;
      return t;
    }
    px = cx;
    py = cy;
    cx = nx;
    cy = ny;
  }
}

uint8_t DirectionTowards(int fromX, int fromY, int toX, int toY) {
  return DirectionOf(static_cast<float>(toX - fromX), static_cast<float>(toY - fromY));
}

// Mean |band-pass response| over the foreground: what a clear ridge pattern of this print gives.
int64_t MeanStrength(const Grid<int32_t>& response, const BinaryImage& foreground) {
  int64_t sum = 0, count = 0;
  for (size_t i = 0; i < response.cells.size(); ++i) {
    if (!foreground.cells[i]) continue;
    const int32_t r = response.cells[i];
    sum += r < 0 ? -r : r;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

// 0..63: how clear the ridges around (x, y) are, the product of two shares: the orientation
// coherence over 3 x 3 blocks (24 px) and the band-pass strength within one ridge period, relative to
// the print's mean and capped at 1. A minutia in a faint, smudged or incoherent neighbourhood is more
// often an artefact of the noise: over the sample sets, of the minutiae of one impression that lie
// inside the other's area, about 37% of those rated below 8 find a mate there, about 70% of those
// rated 40 or more.
uint8_t Reliability(const MinutiaContext& context, int64_t reference, int x, int y, const Parameters& p) {
  const int coherence = context.localOrientation.clamped(x / p.blockSize, y / p.blockSize).coherence;
  const int r = p.reliabilityRadius;
  const Grid<int32_t>& response = context.response;
  int64_t sum = 0, count = 0;
  for (int v = y - r; v <= y + r; ++v) {
    if (v < 0 || v >= response.height) continue;
    for (int u = x - r; u <= x + r; ++u) {
      if (u < 0 || u >= response.width) continue;
      const int32_t a = response.at(u, v);
      sum += a < 0 ? -a : a;
      ++count;
    }
  }
  int strength = 1000;
  if (reference > 0 && count > 0) {
    const int64_t s = sum * 1000 / (count * reference);
    strength = s < 1000 ? static_cast<int>(s) : 1000;
  }
  return static_cast<uint8_t>(static_cast<int64_t>(coherence) * strength * 63 / 1000000);
}

// The smoothed ridge orientation (over 40 px) gives the minutia's axis, steadier than a 10 px trace;
// the trace says which way along the axis the minutia points and turns it by traceWeight sixteenths
// of their difference, which keeps a little of the local bend of the ridge near cores and deltas.
uint8_t RefineDirection(uint8_t traced, uint8_t orientation, const Parameters& p) {
  const uint8_t along = static_cast<uint8_t>(orientation >> 1);
  const uint8_t axis = DirectionDistance(traced, along) <= 64 ? along : static_cast<uint8_t>(along + 128);
  return static_cast<uint8_t>(axis + DirectionDelta(traced, axis) * p.traceWeight / 16);
}

// Direction steps (0..64) between a direction and the ridge axis of a pixel orientation.
int FlowOffset(uint8_t direction, uint8_t orientation) {
  const int offset = DirectionDistance(direction, static_cast<uint8_t>(orientation >> 1));
  return offset > 64 ? 128 - offset : offset;
}

// Traced far enough for the filter's longest test: the short-piece and spur lengths at the
// bank's widest period (the filter scales them with the local period).
int TraceReach(const Parameters& p) {
  const int longest = p.shortRidgeLength > p.spurLength ? p.shortRidgeLength : p.spurLength;
  return static_cast<int>(static_cast<float>(longest) * p.ridgePeriods.back() / p.filterReferencePeriod +
                          0.999f);
}

// Branches of the minutia a skeleton pixel inside the foreground makes: 1 at a line end (one
// transition, at most two neighbours), 3 at a fork; 0 for any other pixel.
int MinutiaBranches(const BinaryImage& skeleton, const BinaryImage& foreground, int x, int y) {
  if (!skeleton.at(x, y) || !foreground.at(x, y)) return 0;
  const int bits = NeighbourBits(skeleton, x, y);
  const int branches = Branches(bits);
  if (branches == 1) return NeighbourCount(bits) <= 2 ? 1 : 0;
  return branches == 3 ? 3 : 0;
}

// A junction may span two adjacent pixels: the fork found first (in row order) stands for it.
bool ContinuesFork(const std::vector<MinutiaCandidate>& found, int x, int y) {
  for (size_t k = found.size(); k-- > 0 && found[k].minutia.y >= y - 1;) {
    if (found[k].branchCount == 3 && Adjacent(found[k].minutia.x, found[k].minutia.y, x, y)) return true;
  }
  return false;
}

// The set neighbours (as bits) connected to neighbour k through set neighbours: one branch.
int NeighbourComponent(int bits, int k) {
  int component = 1 << k;
  for (bool grew = true; grew;) {
    grew = false;
    for (int a = 0; a < 8; ++a) {
      if (!(component & (1 << a))) continue;
      for (int b = 0; b < 8; ++b) {
        if (!(bits & (1 << b)) || (component & (1 << b)) ||
            !Adjacent(kNeighbourDx[a], kNeighbourDy[a], kNeighbourDx[b], kNeighbourDy[b])) {
          continue;
        }
        component |= 1 << b;
        grew = true;
      }
    }
  }
  return component;
}

// One start neighbour per branch leaving a pixel (a 4-neighbour where the branch has one), at most three.
struct BranchStarts {
  int count = 0;
  int neighbour[3] = {};
};

BranchStarts BranchStartsOf(int bits) {
  BranchStarts s;
  int taken = 0;
  for (int k = 0; k < 8 && s.count < 3; ++k) {
    if (!(bits & (1 << k)) || (taken & (1 << k))) continue;
    const int component = NeighbourComponent(bits, k);
    taken |= component;
    int pick = k;
    for (int j = 0; j < 8; j += 2) {
      if (component & (1 << j)) {
        pick = j;
        break;
      }
    }
    s.neighbour[s.count++] = pick;
  }
  return s;
}

// An ending points out of its ridge: from the point traced back along it towards the end.
uint8_t EndingDirection(const MinutiaCandidate& c) {
  const BranchTrace& t = c.branches[0];
  return DirectionTowards(t.probeX, t.probeY, c.minutia.x, c.minutia.y);
}

// A fork points towards its stem: the two branches closest in direction are its arms.
uint8_t ForkDirection(const MinutiaCandidate& c) {
  uint8_t d[3];
  for (int b = 0; b < 3; ++b) {
    d[b] = DirectionTowards(c.minutia.x, c.minutia.y, c.branches[b].probeX, c.branches[b].probeY);
  }
  const int d01 = DirectionDistance(d[0], d[1]), d02 = DirectionDistance(d[0], d[2]),
            d12 = DirectionDistance(d[1], d[2]);
  const int stem = (d01 <= d02 && d01 <= d12) ? 2 : (d02 <= d12 ? 1 : 0);
  return d[stem];
}

// The minutia at (x, y) with its branches traced from the given starts, pointing the way they say.
MinutiaCandidate TracedCandidate(const BinaryImage& skeleton, const BinaryImage& foreground, int x, int y,
                                 const BranchStarts& starts, int probeSteps, int maxSteps) {
  MinutiaCandidate c;
  c.minutia.x = static_cast<int16_t>(x);
  c.minutia.y = static_cast<int16_t>(y);
  c.branchCount = starts.count;
  for (int b = 0; b < starts.count; ++b) {
    const int k = starts.neighbour[b];
    c.branches[b] =
        Trace(skeleton, foreground, x, y, x + kNeighbourDx[k], y + kNeighbourDy[k], probeSteps, maxSteps);
  }
  const bool ending = starts.count == 1;
  c.minutia.type = ending ? MinutiaType::kEnding : MinutiaType::kBifurcation;
  c.minutia.direction = ending ? EndingDirection(c) : ForkDirection(c);
  return c;
}

}  // namespace

std::vector<MinutiaCandidate> DetectMinutiae(const BinaryImage& skeleton, const BinaryImage& foreground,
                                             const MinutiaContext& context, const Parameters& p) {
  const int64_t reference = MeanStrength(context.response, foreground);
  const int maxSteps = TraceReach(p);
  std::vector<MinutiaCandidate> out;
  for (int y = 1; y < skeleton.height - 1; ++y) {
    for (int x = 1; x < skeleton.width - 1; ++x) {
      const int branches = MinutiaBranches(skeleton, foreground, x, y);
      if (branches == 0 || (branches == 3 && ContinuesFork(out, x, y))) continue;
      const BranchStarts starts = BranchStartsOf(NeighbourBits(skeleton, x, y));
      if (starts.count != branches) continue;
      MinutiaCandidate c = TracedCandidate(skeleton, foreground, x, y, starts, p.traceLength, maxSteps);
      const uint8_t orientation = context.pixelOrientation.at(x, y);
      c.flowOffset = FlowOffset(c.minutia.direction, orientation);
      c.minutia.direction = RefineDirection(c.minutia.direction, orientation, p);
      c.minutia.reliability = Reliability(context, reference, x, y, p);
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vek
