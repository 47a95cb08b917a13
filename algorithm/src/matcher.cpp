// Stage: root finding by edge shape, pairing-tree growth along consistent edges, a smooth correction
// of the skin's distortion under the best pairings, overlap-normalised score. Integer geometry (Q14
// rotation) and single-precision scoring: deterministic. Pure, any thread.
#include "matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "distortion.h"
#include "fixed_math.h"
#include "template_codec.h"

namespace vek {
namespace {

// Counts, for every probe/candidate minutia pair, how many of their root edges have the same shape.
void CountSupport(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                  const Parameters& p) {
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  s.support.assign(probe.features.minutiae.size() * static_cast<size_t>(n2), 0);
  s.supported.clear();
  if (candidate.shaped) {
    // The same pairs, found from the other side: each root edge of `probe` in `candidate`'s table,
    // only the pairs turned no more than a root may be (no others become roots). A group's four
    // places are written whether they pair or not and counted only when they do, and the pairs
    // counted afterwards: no branch depends on the shapes.
    const int n1Minutiae = static_cast<int>(probe.edges.first.size()) - 1;
    const RootShapeTable& shapes = candidate.shapes;
    size_t count = 0;
    for (int pm = 0; pm < n1Minutiae; ++pm) {
      const uint8_t direction = probe.features.minutiae[static_cast<size_t>(pm)].direction;
      const int pEnd = std::min<int>(probe.edges.first[pm + 1], probe.edges.first[pm] + p.rootEdges);
      for (int pi = probe.edges.first[pm]; pi < pEnd; ++pi) {
        const Edge& e = probe.edges.edges[pi];
        const uint8_t length = static_cast<uint8_t>(e.length < 255 ? e.length : 255);
        const uint32_t key = ShapeKey(length, e.fromAngle, e.toAngle);
        for (uint32_t g = shapes.first[RootShapeTable::CellOf(e.fromAngle, e.toAngle, length)];;) {
          const ShapeGroup& group = shapes.groups[g];
          const uint32_t paired =
              SameShapePlaces(group, shapes.span, key) & TurnedWithin(group, direction, p.maxRootRotation);
          if (s.pairCells.size() < count + ShapeGroup::kPlaces)
            s.pairCells.resize(2 * (count + ShapeGroup::kPlaces));
          uint32_t* cells = s.pairCells.data();
          for (int k = 0; k < ShapeGroup::kPlaces; ++k) {
            cells[count] = static_cast<uint32_t>(pm * n2 + group.minutia[k]);
            count += (paired >> k) & 1;
          }
          g = group.next;
          if (g == 0) break;
        }
      }
    }
    for (size_t h = 0; h < count; ++h) {
      const uint32_t cell = s.pairCells[h];
      uint8_t& s1 = s.support[cell];
      if (s1 == 0) s.supported.push_back(cell);  // a root candidate, ranked below
      if (s1 < 255) ++s1;
    }
    return;
  }
  const int n2Minutiae = static_cast<int>(candidate.edges.first.size()) - 1;
  for (int cm = 0; cm < n2Minutiae; ++cm) {
    const int cEnd = std::min<int>(candidate.edges.first[cm + 1], candidate.edges.first[cm] + p.rootEdges);
    for (int ci = candidate.edges.first[cm]; ci < cEnd; ++ci) {
      const Edge& c = candidate.edges.edges[ci];
      ForEachSameShape(probe.index, c, p.edgeAngleTolerance, [&](int probeMinutia) {
        const uint32_t cell = static_cast<uint32_t>(probeMinutia) * n2 + c.from;
        uint8_t& s1 = s.support[cell];
        if (s1 == 0) s.supported.push_back(cell);  // a root candidate, ranked below
        if (s1 < 255) ++s1;
      });
    }
  }
}

// Pairs probe minutia i with candidate minutia j and adds them to the pairing's sums.
void AddPair(const PreparedTemplate& probe, const PreparedTemplate& candidate, int i, int j, MatchScratch& s,
             MatchDetails& d) {
  s.candidateOf[i] = static_cast<int16_t>(j);
  s.probeOf[j] = static_cast<int16_t>(i);
  ++d.paired;
  const Minutia& mi = probe.features.minutiae[i];
  const Minutia& mj = candidate.features.minutiae[j];
  d.reliability += mi.reliability + mj.reliability;
  d.probeReliability += mi.reliability;
  d.sumX += mi.x;
  d.sumY += mi.y;
  d.sumSquares += mi.x * mi.x + mi.y * mi.y;
  const int turn = DirectionDelta(static_cast<uint8_t>(mj.direction - mi.direction - d.rotation), 0);
  d.rotationOffset += turn;
  d.rotationOffsetSquares += turn * turn;
  d.candidateSumX += mj.x;
  d.candidateSumY += mj.y;
  d.candidateSumSquares += mj.x * mj.x + mj.y * mj.y;
  d.sumDot += mi.x * mj.x + mi.y * mj.y;
  d.sumCross += mi.x * mj.y - mi.y * mj.x;
}

// Grows the pairing from one root along edges of the same shape, closest shapes first.
void GrowPairing(const PreparedTemplate& probe, const PreparedTemplate& candidate, int root1, int root2,
                 MatchScratch& s, const Parameters& p, MatchDetails& d) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  s.candidateOf.assign(n1, -1);
  s.probeOf.assign(n2, -1);
  s.pairs.clear();
  d = MatchDetails{};
  d.rotation =
      DirectionDelta(candidate.features.minutiae[root2].direction, probe.features.minutiae[root1].direction);
  auto add = [&](int i, int j) {
    AddPair(probe, candidate, i, j, s, d);
    const Edge* pe = probe.edges.edges.data();
    const Edge* ce = candidate.edges.edges.data() + candidate.edges.first[j];
    for (int a = probe.edges.first[i]; a < probe.edges.first[i + 1]; ++a) {
      const Edge& e = pe[a];
      // All of j's edges at once: those of the same shape within the pairing's tolerances.
      uint32_t same = SameShapeLanes(candidate.edges, j, e, p.pairAngle);
      const int partner = s.candidateOf[e.to];
      for (; same != 0; same &= same - 1) {
        const Edge& c = ce[std::countr_zero(same)];
        if (partner >= 0 ? c.to != partner : s.probeOf[c.to] >= 0) continue;  // either end is taken
        const int da = DirectionDistance(e.fromAngle, c.fromAngle),
                  db = DirectionDistance(e.toAngle, c.toAngle);
        const int dl = e.length > c.length ? e.length - c.length : c.length - e.length;
        if (partner >= 0) {
          ++d.edges;  // one more edge confirms a pair already made
          d.edgeLengthMismatch += dl;
          continue;
        }
        s.pairs.push_back(PairProposal::Of(static_cast<uint32_t>(dl * 4 + da * 3 + db * 3), e.to, c.to));
        std::push_heap(s.pairs.begin(), s.pairs.end(), std::greater<>());
      }
    }
  };
  add(root1, root2);
  while (!s.pairs.empty()) {
    std::pop_heap(s.pairs.begin(), s.pairs.end(), std::greater<>());
    const PairProposal top = s.pairs.back();
    s.pairs.pop_back();
    const int i = top.probe(), j = top.candidate();
    if (s.candidateOf[i] < 0 && s.probeOf[j] < 0) {
      d.pairMismatch += top.mismatch();
      add(i, j);
    } else if (s.candidateOf[i] == j) {
      ++d.edges;  // a second edge led to the same pair while it waited
    }
  }
}

// How many minutiae of each print lie where the other print has skin, under the root's alignment.
void CountOverlap(const PreparedTemplate& probe, const PreparedTemplate& candidate, int root1, int root2,
                  MatchDetails& d) {
  const Minutia& a = probe.features.minutiae[root1];
  const Minutia& b = candidate.features.minutiae[root2];
  const uint8_t rotation = static_cast<uint8_t>(b.direction - a.direction);
  const int32_t c = CosQ14(rotation), sn = SinQ14(rotation);
  d.probeInside = 0, d.probeInsideReliability = 0;
  for (const Minutia& m : probe.features.minutiae) {
    const int vx = m.x - a.x, vy = m.y - a.y;
    const int x = ((c * vx - sn * vy + 8192) >> 14) + b.x, y = ((sn * vx + c * vy + 8192) >> 14) + b.y;
    if (!candidate.features.CoarseForeground(x, y)) continue;
    ++d.probeInside;
    d.probeInsideReliability += m.reliability;
  }
  d.candidateInside = 0, d.candidateInsideReliability = 0;
  for (const Minutia& m : candidate.features.minutiae) {
    const int vx = m.x - b.x, vy = m.y - b.y;
    const int x = ((c * vx + sn * vy + 8192) >> 14) + a.x, y = ((-sn * vx + c * vy + 8192) >> 14) + a.y;
    if (!probe.features.CoarseForeground(x, y)) continue;
    ++d.candidateInside;
    d.candidateInsideReliability += m.reliability;
  }
}

// Agreement of the two orientation fields under the alignment that lays probe minutia `a` onto
// candidate minutia `b`: every probe cell with an orientation is carried into the candidate; where
// the candidate has one too, the cosine of their doubled-angle difference counts.
struct Alignment {
  int ax = 0, ay = 0;  // a probe point ...
  int bx = 0, by = 0;  // ... and where it lies in the candidate
  uint8_t rotation = 0;
};

// The alignment of a whole pairing, from the sums the pairing kept: the centroids of the paired
// minutiae correspond, and the rotation is the pairs' mean turn. Steadier than the root pair alone.
Alignment PairingAlignment(const MatchDetails& d) {
  Alignment r;
  if (d.paired == 0) return r;
  const int m = d.paired;
  r.ax = d.sumX / m, r.ay = d.sumY / m, r.bx = d.candidateSumX / m, r.by = d.candidateSumY / m;
  const int offset =
      d.rotationOffset >= 0 ? (2 * d.rotationOffset + m) / (2 * m) : -((-2 * d.rotationOffset + m) / (2 * m));
  r.rotation = static_cast<uint8_t>(d.rotation + offset);
  return r;
}

void CompareFields(const FingerprintTemplate& probe, const FingerprintTemplate& candidate,
                   const Alignment& al, MatchDetails& d) {
  const uint8_t rotation = al.rotation;
  const struct { int x, y; } a{al.ax, al.ay}, b{al.bx, al.by};
  const int32_t c = CosQ14(rotation), sn = SinQ14(rotation);
  constexpr int kStep = 256 / kOrientationLevels;  // doubled-angle bytes per level
  const TemplateFrame& from = probe.Frame();
  const TemplateFrame& to = candidate.Frame();
  int cells = 0, periodSum = 0;
  int64_t sum = 0;
  for (int cy = 0; cy < kOrientationHeight; ++cy) {
    const int top = cy * from.orientationCell;
    const int vy = top + std::min(from.orientationCell, from.height - top) / 2 - a.y;
    for (int cx = 0; cx < kOrientationWidth; ++cx) {
      const int la = probe.orientation[cy * kOrientationWidth + cx];
      if (la == 0) continue;
      const int vx = cx * from.orientationCell + from.orientationCell / 2 - a.x;
      const int x = ((c * vx - sn * vy + 8192) >> 14) + b.x, y = ((sn * vx + c * vy + 8192) >> 14) + b.y;
      if (x < 0 || y < 0 || x >= to.width || y >= to.height) continue;
      const int cell = candidate.OrientationCellOf(x, y);
      const int lb = candidate.orientation[cell];
      if (lb == 0) continue;
      ++cells;
      const int pb = candidate.period[cell];
      const int pa = probe.period[cy * kOrientationWidth + cx];
      periodSum += pa > pb ? pa - pb : pb - pa;
      sum += CosQ14(static_cast<uint8_t>((la - lb) * kStep + 2 * rotation));
    }
  }
  d.fieldCells = cells;
  d.periodDifference = cells ? periodSum * 1000 / cells : 0;
  d.fieldAgreement = cells ? static_cast<int>(sum * 1000 / (static_cast<int64_t>(cells) << 14)) : 0;
}

// The least-squares rotation and shift that carry the paired probe minutiae onto their partners,
// from the sums the pairing kept: the centroids correspond, and the rotation's cosine and sine are
// the centred dot and cross sums, normalised (exact integers up to the normalisation, so both builds
// agree).
struct RigidMotion {
  float cos = 1, sin = 0;
  float fromX = 0, fromY = 0;  // probe centroid ...
  float toX = 0, toY = 0;      // ... and the candidate's
};

bool FitRigidMotion(const MatchDetails& d, RigidMotion& out) {
  const int64_t m = d.paired;
  const int64_t px = d.sumX, py = d.sumY, qx = d.candidateSumX, qy = d.candidateSumY;
  const double c = static_cast<double>(m * d.sumDot - px * qx - py * qy);
  const double sn = static_cast<double>(m * d.sumCross - px * qy + py * qx);
  const double norm = std::sqrt(c * c + sn * sn);
  if (m == 0 || norm <= 0.0) return false;
  const float perPair = 1.0f / static_cast<float>(m);
  out.cos = static_cast<float>(c / norm);
  out.sin = static_cast<float>(sn / norm);
  out.fromX = static_cast<float>(px) * perPair, out.fromY = static_cast<float>(py) * perPair;
  out.toX = static_cast<float>(qx) * perPair, out.toY = static_cast<float>(qy) * perPair;
  return true;
}

// How many pairs lie where the pairing's rigid motion puts them, within a tolerance that grows with
// the distance from the pairs' centroid (the skin stretches more far from where the pairs agree): a
// true pairing keeps its pairs however distorted the skin, a chance pairing drifts link by link.
int CountConsistentPairs(const PreparedTemplate& probe, const PreparedTemplate& candidate,
                         const MatchScratch& s, const Parameters& p, const MatchDetails& d) {
  RigidMotion motion;
  if (d.paired < 3 || !FitRigidMotion(d, motion)) return d.paired;
  const std::vector<Minutia>& a = probe.features.minutiae;
  const std::vector<Minutia>& b = candidate.features.minutiae;
  const float base = static_cast<float>(p.consistentBaseTolerance);
  const float slope = static_cast<float>(p.consistentTolerancePercent) * 0.01f;
  int kept = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int j = s.candidateOf[i];
    if (j < 0) continue;
    const float vx = static_cast<float>(a[i].x) - motion.fromX,
                vy = static_cast<float>(a[i].y) - motion.fromY;
    const float ex = motion.cos * vx - motion.sin * vy + motion.toX - static_cast<float>(b[j].x);
    const float ey = motion.sin * vx + motion.cos * vy + motion.toY - static_cast<float>(b[j].y);
    const float tolerance = base + std::sqrt(vx * vx + vy * vy) * slope;
    kept += ex * ex + ey * ey <= tolerance * tolerance ? 1 : 0;
  }
  return kept;
}

// The unpaired candidate minutia nearest to where the correction puts probe minutia `m` (turned by
// `rotation`), within the tolerances; -1 when there is none. The rigid position (`rigidX`, `rigidY`)
// screens first: the spline is evaluated only where some unpaired candidate minutia lies within
// reach of it.
int PartnerUnderWarp(const Minutia& m, int rigidX, int rigidY, uint8_t rotation, const SmoothWarp& warp,
                     const std::vector<Minutia>& b, const MatchScratch& s, const Parameters& p) {
  const int reach = p.warpPairTolerance + p.warpReach;
  bool near = false;
  for (size_t j = 0; j < b.size() && !near; ++j) {
    const int dx = b[j].x - rigidX, dy = b[j].y - rigidY;
    near = s.probeOf[j] < 0 && dx * dx + dy * dy <= reach * reach;
  }
  if (!near) return -1;
  float x, y;
  ApplyWarp(warp, m.x, m.y, x, y);
  const uint8_t direction = static_cast<uint8_t>(m.direction + rotation);
  int best = -1;
  float bestDistance = static_cast<float>(p.warpPairTolerance * p.warpPairTolerance);
  for (size_t j = 0; j < b.size(); ++j) {
    if (s.probeOf[j] >= 0 || DirectionDistance(b[j].direction, direction) > p.warpPairAngle) continue;
    const float dx = static_cast<float>(b[j].x) - x, dy = static_cast<float>(b[j].y) - y;
    const float distance = dx * dx + dy * dy;
    if (distance < bestDistance || (best < 0 && distance == bestDistance)) {
      best = static_cast<int>(j), bestDistance = distance;
    }
  }
  return best;
}

// How many of the pairs lie within the consistency tolerance of where the correction puts them: the
// fitted ones by their residual (smoothing times their kernel weight), the rest by the spline.
int CountWarpConsistentPairs(const SmoothWarp& warp, const std::vector<PointPair>& pairs,
                             const Parameters& p) {
  const float tolerance = static_cast<float>(p.warpConsistentTolerance);
  const float weightLimit = tolerance / (p.warpSmoothing * kWarpScale);
  int kept = 0;
  for (int k = 0; k < warp.count; ++k) {
    kept +=
        warp.bendX[k] * warp.bendX[k] + warp.bendY[k] * warp.bendY[k] <= weightLimit * weightLimit ? 1 : 0;
  }
  for (size_t k = static_cast<size_t>(warp.count); k < pairs.size(); ++k) {
    float x, y;
    ApplyWarp(warp, pairs[k].probeX, pairs[k].probeY, x, y);
    const float dx = x - pairs[k].candidateX, dy = y - pairs[k].candidateY;
    kept += dx * dx + dy * dy <= tolerance * tolerance ? 1 : 0;
  }
  return kept;
}

// The smooth correction of the skin's distortion under the pairing just grown: a spline fitted to its
// pairs carries every unpaired probe minutia into the candidate, where an unpaired candidate minutia
// of much the same direction within a tight tolerance becomes its partner (probe minutiae in order,
// the nearest candidate minutia each). Pairs the edges missed where the skin stretched too far for
// the edge shapes to agree are found this way. The pairs the spline explains replace those one
// rigid motion explains (a distorted true pairing keeps them all), and the spline's bending energy
// is kept as evidence. Nothing changes with fewer than kMinWarpPairs pairs.
void CorrectDistortion(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                       const Parameters& p, MatchDetails& d) {
  const std::vector<Minutia>& a = probe.features.minutiae;
  const std::vector<Minutia>& b = candidate.features.minutiae;
  s.warpPairs.clear();
  for (size_t i = 0; i < a.size(); ++i) {
    const int j = s.candidateOf[i];
    if (j >= 0) s.warpPairs.push_back({a[i].x, a[i].y, b[j].x, b[j].y});
  }
  SmoothWarp warp;
  if (!FitSmoothWarp(s.warpPairs, p.warpSmoothing, warp, s.warpWorkspace)) return;
  d.bendingEnergy = warp.bendingEnergy;
  d.consistent = CountWarpConsistentPairs(warp, s.warpPairs, p);
  const Alignment al = PairingAlignment(d);
  const int32_t c = CosQ14(al.rotation), sn = SinQ14(al.rotation);
  for (size_t i = 0; i < a.size(); ++i) {
    if (s.candidateOf[i] >= 0) continue;
    const int vx = a[i].x - al.ax, vy = a[i].y - al.ay;
    const int x = ((c * vx - sn * vy + 8192) >> 14) + al.bx, y = ((sn * vx + c * vy + 8192) >> 14) + al.by;
    const int j = PartnerUnderWarp(a[i], x, y, al.rotation, warp, b, s, p);
    if (j < 0) continue;
    AddPair(probe, candidate, static_cast<int>(i), j, s, d);
    ++d.warpPaired;
  }
}

}  // namespace

namespace {

// The ridge-flow terms, from the orientation cells compared under the pairing's alignment.
void SetFieldTerms(const MatchDetails& d, const Parameters& p, ScoreEvidence& e) {
  const float share =
      static_cast<float>(std::min(d.fieldCells, p.fieldFullCells)) / static_cast<float>(p.fieldFullCells);
  e[kTermFieldAgreement] = static_cast<float>(d.fieldAgreement) * 0.001f * share;
  e[kTermPeriodDifference] = static_cast<float>(d.periodDifference) * 0.001f * share;
}

// The terms that depend on how many minutiae each print shows inside the other's area (`inside1`,
// `inside2`) and on their summed reliability (`reliable1`, `reliable2`). The reliability-weighted
// share counts a reliable minutia left unpaired in the common area against the pairing more than an
// unreliable one: where both prints read clearly, a true pairing pairs what it sees.
void SetOverlapTerms(const MatchDetails& d, int inside1, int inside2, int reliable1, int reliable2,
                     const Parameters& p, ScoreEvidence& e) {
  const float m = static_cast<float>(d.paired);
  const float in1 = static_cast<float>(std::max({inside1, d.paired, p.minOverlapMinutiae}));
  const float in2 = static_cast<float>(std::max({inside2, d.paired, p.minOverlapMinutiae}));
  e[kTermFraction] = m * m / (in1 * in2);
  e[kTermOverlapLog] = NaturalLog(in1 * in2);
  // The same floor in reliability units: a few minutiae of middling reliability.
  const int floor = p.minOverlapMinutiae * p.reliabilityFloorPerMinutia;
  const int paired1 = d.probeReliability, paired2 = d.reliability - d.probeReliability;
  const float r1 = static_cast<float>(std::max({reliable1, paired1, floor}));
  const float r2 = static_cast<float>(std::max({reliable2, paired2, floor}));
  e[kTermReliableFraction] = static_cast<float>(paired1) * static_cast<float>(paired2) / (r1 * r2);
}

}  // namespace

// The evidence of a pairing: how many minutiae paired, how many extra edges confirm them, what share
// of the common area's minutiae paired and how many minutiae that area holds (more minutiae pair more
// easily by chance), how tightly the edges that made and confirmed the pairs agree in shape, how far
// the pairs spread, how reliable they are, how many of the best-supported roots the pairing holds (a
// true alignment is proposed by many of them), how far the prints turn against each other, how well
// the pairs agree in that turn, what share of them one motion of the whole pairing explains, and
// whether the ridge flow and spacing agree under the alignment.
ScoreEvidence EvidenceOf(const MatchDetails& d, const Parameters& p) {
  const float m = static_cast<float>(d.paired);
  const float edges = static_cast<float>(d.edges);
  const float perEdge = d.edges > 0 ? 1.0f / edges : 0.0f;
  const float perPair = d.paired > 0 ? 1.0f / m : 0.0f;
  // rms distance from the centroid: sqrt(mean(x^2 + y^2) - |mean|^2), exact IEEE operations.
  const float mx = static_cast<float>(d.sumX) * perPair, my = static_cast<float>(d.sumY) * perPair;
  const float variance = static_cast<float>(d.sumSquares) * perPair - mx * mx - my * my;
  ScoreEvidence e{};
  e[kTermBias] = 1.0f;
  e[kTermPairedLog] = NaturalLog(1 + m);
  e[kTermEdgesLog] = NaturalLog(1 + edges);
  SetOverlapTerms(d, d.probeInside, d.candidateInside, d.probeInsideReliability, d.candidateInsideReliability,
                  p, e);
  e[kTermEdgeLengthMismatch] = static_cast<float>(d.edgeLengthMismatch) * perEdge;
  e[kTermSpread] = variance > 0.0f ? std::sqrt(variance) * 0.01f : 0.0f;
  e[kTermReliability] = static_cast<float>(d.reliability) * perPair * (1.0f / 126.0f);
  e[kTermPairMismatch] = d.paired > 1 ? static_cast<float>(d.pairMismatch) / (m - 1) : 0.0f;
  // The finger lies on the plate at much the same angle each time; chance alignments turn it by any
  // angle.
  const float rotation =
      (static_cast<float>(d.rotation) + static_cast<float>(d.rotationOffset) * perPair) * (1.0f / 64.0f);
  e[kTermRotation] = rotation < 0.0f ? -rotation : rotation;
  const float meanTurn = static_cast<float>(d.rotationOffset) * perPair;
  const float turnVariance = static_cast<float>(d.rotationOffsetSquares) * perPair - meanTurn * meanTurn;
  e[kTermRotationSpread] = turnVariance > 0.0f ? std::sqrt(turnVariance) * (1.0f / 64.0f) : 0.0f;
  e[kTermRootsAgreeing] = static_cast<float>(d.rootsAgreeing) / static_cast<float>(p.maxRoots);
  SetFieldTerms(d, p, e);
  e[kTermConsistentShare] = d.paired > 0 ? static_cast<float>(d.consistent) * perPair : 0.0f;
  e[kTermBendingEnergy] = d.bendingEnergy * perPair;
  return e;
}

// Log-odds that the pairing is genuine: the logistic model's weighted sum, terms in order.
float LogOddsOf(const ScoreEvidence& e, const std::array<float, kScoreTerms>& weights) {
  float sum = weights[0] * e[0];
  for (int t = 1; t < kScoreTerms; ++t) sum += weights[t] * e[t];
  return sum;
}

namespace {

// The log-odds a pairing can reach whatever the ridge flow and spacing agree: the ridge-flow terms
// each at the end of its range its weight favours.
float UpperBoundOverFields(ScoreEvidence e, const Parameters& p) {
  auto favoured = [&](int t, float low, float high) { e[t] = p.scoreWeights[t] > 0 ? high : low; };
  favoured(kTermFieldAgreement, -1.0f, 1.0f);
  favoured(kTermPeriodDifference, 0.0f, static_cast<float>(kPeriodLevels - 1));
  return LogOddsOf(e, p.scoreWeights);
}

// The log-odds a pairing can reach whatever its overlap counts: the terms that depend on them
// (the paired share and the common-area count) are each taken at whichever end of the possible range
// their weight favours. `least` is the evidence with no overlap counted.
float UpperBound(const ScoreEvidence& least, const MatchDetails& d, int n1, int n2, const Parameters& p) {
  ScoreEvidence most = least;
  // Every minutia inside, each of the highest reliability: the shares at their least.
  SetOverlapTerms(d, n1, n2, n1 * kMaxReliability, n2 * kMaxReliability, p, most);
  for (int t : {kTermFraction, kTermOverlapLog, kTermReliableFraction}) {
    if (p.scoreWeights[t] * least[t] > p.scoreWeights[t] * most[t]) most[t] = least[t];
  }
  return UpperBoundOverFields(most, p);
}

}  // namespace

int ScaledScore(float logOdds, const Parameters& p) {
  const float scaled = (logOdds - p.scoreLogOddsAtZero) * p.scorePerLogOdds;
  return scaled <= 0.0f ? 0 : (scaled >= 1000.0f ? 1000 : static_cast<int>(scaled + 0.5f));
}

namespace {

// The rest of the preparation once out.features holds the decoded template, into out's own memory.
void PrepareDecoded(bool withIndex, PreparedTemplate& out, const Parameters& p) {
  BuildEdgeTableInto(out.features.minutiae, p, ComparisonNeighbours(out.features.wideFrame, p), out.edges);
  out.indexed = withIndex;
  if (withIndex) out.index = BuildEdgeIndex(out.edges, p.rootEdges);
  out.shaped = false;  // a shape table of an earlier template no longer holds
}

}  // namespace

void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out,
                     const Parameters& p) {
  out.features = std::move(features);
  PrepareDecoded(withIndex, out, p);
}

void AddShapeTable(PreparedTemplate& prepared, const Parameters& p) {
  prepared.shapes =
      BuildRootShapeTable(prepared.edges, prepared.features.minutiae, p.rootEdges, p.edgeAngleTolerance);
  prepared.shaped = true;
}

bool PrepareTemplate(const uint8_t* bytes, bool withIndex, PreparedTemplate& out, const Parameters& p) {
  // Decoded in place: preparing one template after another into the same `out` allocates nothing
  // once its buffers have grown.
  if (!DecodeTemplate(bytes, out.features)) return false;
  PrepareDecoded(withIndex, out, p);
  return true;
}

namespace {

// The roots worth growing a pairing from: every supported minutia pair turned by no more than a
// finger is laid turned, ranked by support; the best maxRoots are sorted to the front of s.roots.
// Returns how many those are.
size_t RankRoots(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                 const Parameters& p) {
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  CountSupport(probe, candidate, s, p);
  s.roots.clear();
  for (const uint32_t cell : s.supported) {
    const int i = static_cast<int>(cell) / n2, j = static_cast<int>(cell) % n2;
    const int turn =
        DirectionDistance(candidate.features.minutiae[j].direction, probe.features.minutiae[i].direction);
    if (turn <= p.maxRootRotation) s.roots.push_back(RootKey::Of(s.support[cell], i, j));
  }
  const size_t k = std::min<size_t>(s.roots.size(), static_cast<size_t>(p.maxRoots));
  std::partial_sort(s.roots.begin(), s.roots.begin() + static_cast<std::ptrdiff_t>(k), s.roots.end());
  return k;
}

// Marks every pair of the pairing just grown: a later root among them would grow much the same tree.
void MarkPaired(MatchScratch& s, int n2) {
  for (size_t a = 0; a < s.candidateOf.size(); ++a) {
    if (s.candidateOf[a] >= 0) s.pairedBefore[a * static_cast<size_t>(n2) + s.candidateOf[a]] = 1;
  }
}

// The evidence of the pairing just grown from `root` (in `d` and the scratch's pairing). False, with
// the evidence unfinished, when even the most favourable overlap could not beat `best`: the overlap
// count and the ridge-flow comparison are then skipped. `complete` asks for the evidence anyway.
bool ScorePairing(const PreparedTemplate& probe, const PreparedTemplate& candidate, RootKey root,
                  size_t roots, const MatchScratch& s, const Parameters& p, float best, bool complete,
                  MatchDetails& d, ScoreEvidence& evidence) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  d.consistent = CountConsistentPairs(probe, candidate, s, p, d);
  // Alignments proposed by several roots are less likely chance.
  for (size_t q = 0; q < roots; ++q)
    d.rootsAgreeing += s.candidateOf[s.roots[q].probe()] == s.roots[q].candidate();
  // The common area holds between max(paired, floor) and all minutiae of each print: a root whose
  // bound over that range does not beat the best needs no overlap count.
  evidence = EvidenceOf(d, p);
  if (!complete && UpperBound(evidence, d, n1, n2, p) <= best) return false;
  CountOverlap(probe, candidate, root.probe(), root.candidate(), d);
  SetOverlapTerms(d, d.probeInside, d.candidateInside, d.probeInsideReliability, d.candidateInsideReliability,
                  p, evidence);
  // With the overlap known, the ridge-flow comparison is skipped where even full agreement could not
  // beat the best.
  if (!complete && UpperBoundOverFields(evidence, p) <= best) return false;
  CompareFields(probe.features, candidate.features, PairingAlignment(d), d);
  SetFieldTerms(d, p, evidence);
  return true;
}

}  // namespace

namespace {

// The evidence of the pairing in `d` and the scratch once the correction of the distortion has run
// on it, from its evidence before (`rigid`, whose overlap counts and ridge-flow terms stay: the
// correction moves few pairs, and the overlap is counted under the root's alignment anyway).
ScoreEvidence CorrectedEvidence(const PreparedTemplate& probe, const PreparedTemplate& candidate,
                                MatchScratch& s, const Parameters& p, MatchDetails& d) {
  CorrectDistortion(probe, candidate, s, p, d);
  ScoreEvidence e = EvidenceOf(d, p);
  SetOverlapTerms(d, d.probeInside, d.candidateInside, d.probeInsideReliability, d.candidateInsideReliability,
                  p, e);
  SetFieldTerms(d, p, e);
  return e;
}

// The pairings the correction of the distortion runs on: the best few by their evidence before it
// (the correction is too costly for every alignment tried, and it lifts a distorted true pairing,
// which already ranks among the best, rather than finding a new one). Best first, ties by root order.
struct BestAlignments {
  static constexpr int kMax = 4;
  int count = 0, limit = 1;
  float logOdds[kMax] = {};
  int root[kMax] = {};
  MatchDetails details[kMax];  // each one's, scored before the correction
  // The log-odds a pairing must beat to enter: the last kept one's once all places are taken.
  float Floor() const { return count < limit ? -1e30f : logOdds[count - 1]; }
  void Offer(float value, int r, const MatchDetails& d) {
    if (value <= Floor()) return;
    int at = count < limit ? count++ : count - 1;
    for (; at > 0 && logOdds[at - 1] < value; --at) {
      logOdds[at] = logOdds[at - 1], root[at] = root[at - 1], details[at] = details[at - 1];
    }
    logOdds[at] = value, root[at] = r, details[at] = d;
  }
};

}  // namespace

// Root enumeration, pairing, scoring: the alignments the ranked roots grow are scored as they are;
// the best few are grown again and scored once more under the correction of the distortion, and the
// best of those gives the score.
namespace {

int Compare(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
            const Parameters& p, float floorLogOdds, MatchDetails* details,
            std::vector<RootEvidence>* everyRoot, std::vector<MinutiaPair>* pairs) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  if (pairs) pairs->clear();
  if ((!probe.indexed && !candidate.shaped) || n1 == 0 || n2 == 0) return 0;
  const size_t k = RankRoots(probe, candidate, s, p);
  BestAlignments top;
  top.limit = std::clamp(p.correctedAlignments, 1, BestAlignments::kMax);
  s.pairedBefore.assign(static_cast<size_t>(n1) * n2, 0);
  for (size_t r = 0; r < k; ++r) {
    const RootKey root = s.roots[r];
    if (s.pairedBefore[static_cast<size_t>(root.probe()) * n2 + root.candidate()]) continue;
    MatchDetails d;
    GrowPairing(probe, candidate, root.probe(), root.candidate(), s, p, d);
    MarkPaired(s, n2);
    if (d.paired < 2) continue;
    ScoreEvidence evidence;
    if (!ScorePairing(probe, candidate, root, k, s, p, std::max(top.Floor(), floorLogOdds),
                      everyRoot != nullptr, d, evidence))
      continue;
    top.Offer(LogOddsOf(evidence, p.scoreWeights), static_cast<int>(r), d);
    if (everyRoot) {
      const ScoreEvidence corrected =
          p.correctedAlignments > 0 ? CorrectedEvidence(probe, candidate, s, p, d) : evidence;
      everyRoot->push_back({corrected, evidence});
    }
  }
  float best = -1e30f;
  MatchDetails bestDetails;
  for (int t = 0; t < top.count; ++t) {
    MatchDetails& d = top.details[t];
    // Too few pairs to bend: the correction leaves the pairing as it is.
    const bool correct = p.correctedAlignments > 0 && d.paired >= kMinWarpPairs;
    if (correct || pairs) {
      // The pairing again (the scratch holds the last one grown); its details are those kept.
      const RootKey root = s.roots[static_cast<size_t>(top.root[t])];
      MatchDetails regrown;
      GrowPairing(probe, candidate, root.probe(), root.candidate(), s, p, regrown);
    }
    const float score =
        correct ? LogOddsOf(CorrectedEvidence(probe, candidate, s, p, d), p.scoreWeights) : top.logOdds[t];
    if (score <= best) continue;
    best = score;
    bestDetails = d;
    if (pairs) {
      pairs->clear();
      for (int a = 0; a < n1; ++a) {
        if (s.candidateOf[a] >= 0)
          pairs->push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(s.candidateOf[a])});
      }
    }
  }
  if (pairs && ScaledScore(best, p) == 0) pairs->clear();
  if (details) {
    *details = bestDetails;
    details->roots = static_cast<int>(k);
  }
  return ScaledScore(best, p);
}

}  // namespace

int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                     const Parameters& p, MatchDetails* details, std::vector<RootEvidence>* everyRoot,
                     std::vector<MinutiaPair>* pairs) {
  return Compare(probe, candidate, s, p, -1e30f, details, everyRoot, pairs);
}

int CompareTemplatesAbove(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                          const Parameters& p, int floor) {
  // The log-odds at or below which an alignment scores at most `floor`: a quarter of a point below
  // the rounding's half (ScaledScore), far above any rounding of the score's arithmetic.
  const float floorLogOdds =
      floor < 0 ? -1e30f : p.scoreLogOddsAtZero + (static_cast<float>(floor) + 0.25f) / p.scorePerLogOdds;
  return Compare(probe, candidate, s, p, floorLogOdds, nullptr, nullptr, nullptr);
}

}  // namespace vek
