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

// Follows the skeleton from (sx, sy) through its neighbour (fx, fy) for at most maxSteps steps.
BranchTrace Trace(const BinaryImage& skel, const BinaryImage& fg, int sx, int sy, int fx, int fy,
                  int probeSteps, int maxSteps) {
  BranchTrace t;
  int px = sx, py = sy, cx = fx, cy = fy;
  t.steps = 1;
  t.probeX = static_cast<int16_t>(cx);
  t.probeY = static_cast<int16_t>(cy);
  while (true) {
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
    // Next: a set neighbour that is neither the previous pixel nor adjacent to it; 4-neighbours first.
    int nx = -1, ny = -1;
    for (int pass = 0; pass < 2 && nx < 0; ++pass) {
      for (int k = pass; k < 8; k += 2) {
        if (!(bits & (1 << k))) continue;
        const int qx = cx + kNeighbourDx[k], qy = cy + kNeighbourDy[k];
        if ((qx == px && qy == py) || Adjacent(qx, qy, px, py)) continue;
        nx = qx;
        ny = qy;
        break;
      }
    }
    if (nx < 0) {
      t.stop = TraceStop::kEnd;
      return t;
    }
    px = cx;
    py = cy;
    cx = nx;
    cy = ny;
    ++t.steps;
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

}  // namespace

// The smoothed ridge orientation (over 40 px) gives the minutia's axis, steadier than a 10 px trace;
// the trace says which way along the axis the minutia points and turns it by traceWeight sixteenths
// of their difference, which keeps a little of the local bend of the ridge near cores and deltas.
uint8_t RefineDirection(uint8_t traced, uint8_t orientation, const Parameters& p) {
  const uint8_t along = static_cast<uint8_t>(orientation >> 1);
  const uint8_t axis = DirectionDistance(traced, along) <= 64 ? along : static_cast<uint8_t>(along + 128);
  return static_cast<uint8_t>(axis + DirectionDelta(traced, axis) * p.traceWeight / 16);
}

std::vector<MinutiaCandidate> DetectMinutiae(const BinaryImage& skeleton, const BinaryImage& foreground,
                                             const MinutiaContext& context, const Parameters& p) {
  const Grid<uint8_t>& pixelOrientation = context.pixelOrientation;
  const int64_t reference = MeanStrength(context.response, foreground);
  std::vector<MinutiaCandidate> out;
  // Traced far enough for the filter's longest test: the short-piece and spur lengths at the
  // bank's widest period (the filter scales them with the local period).
  const int longest = p.shortRidgeLength > p.spurLength ? p.shortRidgeLength : p.spurLength;
  const int maxSteps = static_cast<int>(
      static_cast<float>(longest) * p.ridgePeriods.back() / p.filterReferencePeriod + 0.999f);
  for (int y = 1; y < skeleton.height - 1; ++y) {
    for (int x = 1; x < skeleton.width - 1; ++x) {
      if (!skeleton.at(x, y) || !foreground.at(x, y)) continue;
      const int bits = NeighbourBits(skeleton, x, y);
      const int tr = Branches(bits);
      if (tr != 1 && tr != 3) continue;
      if (tr == 1 && NeighbourCount(bits) > 2) continue;
      // A junction may span two adjacent pixels: keep its first.
      if (tr == 3 && !out.empty()) {
        bool duplicate = false;
        for (size_t k = out.size(); k-- > 0 && out[k].minutia.y >= y - 1;) {
          duplicate =
              duplicate || (out[k].branchCount == 3 && Adjacent(out[k].minutia.x, out[k].minutia.y, x, y));
        }
        if (duplicate) continue;
      }
      MinutiaCandidate c;
      c.minutia.x = static_cast<int16_t>(x);
      c.minutia.y = static_cast<int16_t>(y);
      // One start pixel per branch (a 4-neighbour where the branch has one).
      int starts[3], n = 0;
      int taken = 0;
      for (int k = 0; k < 8 && n < 3; ++k) {
        if (!(bits & (1 << k)) || (taken & (1 << k))) continue;
        // Collect the component of neighbour k.
        int comp = 1 << k, grow = 1;
        while (grow) {
          grow = 0;
          for (int a = 0; a < 8; ++a) {
            if (!(comp & (1 << a))) continue;
            for (int b = 0; b < 8; ++b) {
              const int dx = kNeighbourDx[a] - kNeighbourDx[b], dy = kNeighbourDy[a] - kNeighbourDy[b];
              if ((bits & (1 << b)) && !(comp & (1 << b)) && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
                comp |= 1 << b;
                grow = 1;
              }
            }
          }
        }
        taken |= comp;
        int pick = k;
        for (int j = 0; j < 8; j += 2) {
          if (comp & (1 << j)) {
            pick = j;
            break;
          }
        }
        starts[n++] = pick;
      }
      if (n != tr) continue;
      c.branchCount = n;
      for (int b = 0; b < n; ++b) {
        c.branches[b] = Trace(skeleton, foreground, x, y, x + kNeighbourDx[starts[b]],
                              y + kNeighbourDy[starts[b]], p.traceLength, maxSteps);
      }
      if (n == 1) {
        c.minutia.type = MinutiaType::kEnding;
        c.minutia.direction = DirectionTowards(c.branches[0].probeX, c.branches[0].probeY, x, y);
      } else {
        c.minutia.type = MinutiaType::kBifurcation;
        uint8_t d[3];
        for (int b = 0; b < 3; ++b) d[b] = DirectionTowards(x, y, c.branches[b].probeX, c.branches[b].probeY);
        // The two branches closest in direction are the fork's arms; the third is the stem.
        const int d01 = DirectionDistance(d[0], d[1]), d02 = DirectionDistance(d[0], d[2]),
                  d12 = DirectionDistance(d[1], d[2]);
        const int stem = (d01 <= d02 && d01 <= d12) ? 2 : (d02 <= d12 ? 1 : 0);
        c.minutia.direction = d[stem];
      }
      const int offset =
          DirectionDistance(c.minutia.direction, static_cast<uint8_t>(pixelOrientation.at(x, y) >> 1));
      c.flowOffset = offset > 64 ? 128 - offset : offset;
      c.minutia.direction = RefineDirection(c.minutia.direction, pixelOrientation.at(x, y), p);
      c.minutia.reliability = Reliability(context, reference, x, y, p);
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vek
