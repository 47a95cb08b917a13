// Stage: root finding by edge shape, pairing-tree growth along consistent edges, overlap-normalised
// score. Integer geometry (Q14 rotation) and single-precision scoring: deterministic. Pure, any thread.
#include "matcher.h"

#include <algorithm>

#include "fixed_math.h"
#include "grid.h"
#include "template_codec.h"

namespace vek {
namespace {

// Counts, for every probe/candidate minutia pair, how many of their edges have the same shape.
void CountSupport(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                  const Parameters& p) {
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  s.support.assign(probe.features.minutiae.size() * static_cast<size_t>(n2), 0);
  s.roots.clear();
  const int at = p.edgeAngleTolerance;
  const int n2Minutiae = static_cast<int>(candidate.edges.first.size()) - 1;
  for (int cm = 0; cm < n2Minutiae; ++cm) {
    const int cEnd = std::min<int>(candidate.edges.first[cm + 1], candidate.edges.first[cm] + p.rootEdges);
    for (int ci = candidate.edges.first[cm]; ci < cEnd; ++ci) {
      const Edge& c = candidate.edges.edges[ci];
      const int tol = c.lengthTolerance;
      const int a0 = static_cast<uint8_t>(c.fromAngle - at) >> 4,
                a1 = static_cast<uint8_t>(c.fromAngle + at) >> 4;
      const int b0 = static_cast<uint8_t>(c.toAngle - at) >> 4,
                b1 = static_cast<uint8_t>(c.toAngle + at) >> 4;
      const int aBins[2] = {a0, a1}, bBins[2] = {b0, b1};
      const int na = a0 == a1 ? 1 : 2, nb = b0 == b1 ? 1 : 2;
      for (int ia = 0; ia < na; ++ia) {
        for (int ib = 0; ib < nb; ++ib) {
          const int k = aBins[ia] * kAngleBins + bBins[ib];
          // Buckets hold a few edges each: a linear scan beats a binary search.
          const uint16_t* lengths = probe.index.lengths.data();
          const int end = probe.index.start[k + 1];
          int e = probe.index.start[k];
          while (e < end && lengths[e] + tol < c.length) ++e;
          for (; e < end && lengths[e] <= c.length + tol; ++e) {
            const Edge& q = probe.index.edges[e];
            if (DirectionDistance(q.fromAngle, c.fromAngle) > at ||
                DirectionDistance(q.toAngle, c.toAngle) > at) {
              continue;
            }
            const uint32_t cell = static_cast<uint32_t>(q.from) * n2 + c.from;
            uint8_t& s1 = s.support[cell];
            if (s1 == 0) s.roots.push_back(cell);  // a root candidate, ranked below
            if (s1 < 255) ++s1;
          }
        }
      }
    }
  }
}

// Grows the pairing from one root along edges of the same shape, closest shapes first.
void GrowPairing(const PreparedTemplate& probe, const PreparedTemplate& candidate, int root1, int root2,
                 MatchScratch& s, const Parameters& p, MatchDetails& d) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  s.candidateOf.assign(n1, -1);
  s.probeOf.assign(n2, -1);
  s.pairs.clear();  // heap of (mismatch << 16 | probe << 8 | candidate), smallest first
  d = MatchDetails{};
  auto add = [&](int i, int j) {
    s.candidateOf[i] = static_cast<int16_t>(j);
    s.probeOf[j] = static_cast<int16_t>(i);
    ++d.paired;
    d.supported += s.support[static_cast<size_t>(i) * n2 + j] > 1 ? 1 : 0;
    const Edge* pe = probe.edges.edges.data();
    const Edge* ce = candidate.edges.edges.data();
    const int cEnd = candidate.edges.first[j + 1];
    int window = candidate.edges.first[j];
    for (int a = probe.edges.first[i]; a < probe.edges.first[i + 1]; ++a) {
      const Edge& e = pe[a];
      const int tol = e.lengthTolerance;
      // Both lists run shortest first and length - tolerance grows with length: the start of the
      // window of candidate lengths within tolerance only moves forward.
      while (window < cEnd && ce[window].length + tol < e.length) ++window;
      const int partner = s.candidateOf[e.to];
      for (int b = window; b < cEnd && ce[b].length <= e.length + tol; ++b) {
        const Edge& c = ce[b];
        if (partner >= 0 ? c.to != partner : s.probeOf[c.to] >= 0) continue;  // either end is taken
        const int da = DirectionDistance(e.fromAngle, c.fromAngle),
                  db = DirectionDistance(e.toAngle, c.toAngle);
        if (da > p.pairAngle || db > p.pairAngle) continue;
        if (partner >= 0) {
          ++d.edges;  // one more edge confirms a pair already made
          continue;
        }
        const int dl = e.length > c.length ? e.length - c.length : c.length - e.length;
        const uint32_t mismatch = static_cast<uint32_t>(dl * 4 + da * 3 + db * 3);
        s.pairs.push_back(mismatch << 16 | static_cast<uint32_t>(e.to) << 8 | c.to);
        std::push_heap(s.pairs.begin(), s.pairs.end(), std::greater<>());
      }
    }
  };
  add(root1, root2);
  while (!s.pairs.empty()) {
    std::pop_heap(s.pairs.begin(), s.pairs.end(), std::greater<>());
    const uint32_t top = s.pairs.back();
    s.pairs.pop_back();
    const int i = (top >> 8) & 0xFF, j = top & 0xFF;
    if (s.candidateOf[i] < 0 && s.probeOf[j] < 0) {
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
  d.probeInside = 0;
  for (const Minutia& m : probe.features.minutiae) {
    const int vx = m.x - a.x, vy = m.y - a.y;
    const int x = ((c * vx - sn * vy + 8192) >> 14) + b.x, y = ((sn * vx + c * vy + 8192) >> 14) + b.y;
    d.probeInside += candidate.features.CoarseForeground(x, y) ? 1 : 0;
  }
  d.candidateInside = 0;
  for (const Minutia& m : candidate.features.minutiae) {
    const int vx = m.x - b.x, vy = m.y - b.y;
    const int x = ((c * vx + sn * vy + 8192) >> 14) + a.x, y = ((-sn * vx + c * vy + 8192) >> 14) + a.y;
    d.candidateInside += probe.features.CoarseForeground(x, y) ? 1 : 0;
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

// The alignment of a whole pairing: the centroids of the paired minutiae correspond, and the
// rotation is the mean of the pairs' direction differences. Steadier than the root pair alone.
Alignment PairingAlignment(const PreparedTemplate& probe, const PreparedTemplate& candidate,
                           const std::vector<int16_t>& candidateOf) {
  int n = 0, sax = 0, say = 0, sbx = 0, sby = 0;
  int64_t c = 0, s = 0;
  for (size_t i = 0; i < candidateOf.size(); ++i) {
    if (candidateOf[i] < 0) continue;
    const Minutia& a = probe.features.minutiae[i];
    const Minutia& b = candidate.features.minutiae[candidateOf[i]];
    ++n;
    sax += a.x, say += a.y, sbx += b.x, sby += b.y;
    const uint8_t turn = static_cast<uint8_t>(b.direction - a.direction);
    c += CosQ14(turn);
    s += SinQ14(turn);
  }
  Alignment r;
  if (n == 0) return r;
  r.ax = sax / n, r.ay = say / n, r.bx = sbx / n, r.by = sby / n;
  r.rotation = DirectionOfInt(static_cast<int>(c / n), static_cast<int>(s / n));
  return r;
}

void CompareFields(const FingerprintTemplate& probe, const FingerprintTemplate& candidate,
                   const Alignment& al, MatchDetails& d) {
  const uint8_t rotation = al.rotation;
  const struct { int x, y; } a{al.ax, al.ay}, b{al.bx, al.by};
  const int32_t c = CosQ14(rotation), sn = SinQ14(rotation);
  constexpr int kStep = 256 / kOrientationLevels;  // doubled-angle bytes per level
  int cells = 0, periodSum = 0;
  int64_t sum = 0;
  for (int cy = 0; cy < kOrientationHeight; ++cy) {
    const int top = cy * kOrientationCell;
    const int vy = top + std::min(kOrientationCell, kImageHeight - top) / 2 - a.y;
    for (int cx = 0; cx < kOrientationWidth; ++cx) {
      const int la = probe.orientation[cy * kOrientationWidth + cx];
      if (la == 0) continue;
      const int vx = cx * kOrientationCell + kOrientationCell / 2 - a.x;
      const int x = ((c * vx - sn * vy + 8192) >> 14) + b.x, y = ((sn * vx + c * vy + 8192) >> 14) + b.y;
      if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight) continue;
      const int lb = candidate.orientation[(y / kOrientationCell) * kOrientationWidth + x / kOrientationCell];
      if (lb == 0) continue;
      ++cells;
      const int pb = candidate.period[(y / kOrientationCell) * kOrientationWidth + x / kOrientationCell];
      const int pa = probe.period[cy * kOrientationWidth + cx];
      periodSum += pa > pb ? pa - pb : pb - pa;
      sum += CosQ14(static_cast<uint8_t>((la - lb) * kStep + 2 * rotation));
    }
  }
  d.fieldCells = cells;
  d.periodDifference = cells ? periodSum * 1000 / cells : 0;
  d.fieldAgreement = cells ? static_cast<int>(sum * 1000 / (static_cast<int64_t>(cells) << 14)) : 0;
}

// The ridge-flow evidence in log-odds.
float FieldLogOdds(const MatchDetails& d, const Parameters& p) {
  if (d.fieldCells == 0) return 0.0f;
  const float share = static_cast<float>(std::min(d.fieldCells, p.fieldFullCells)) / static_cast<float>(p.fieldFullCells);
  return (p.fieldWeight * (static_cast<float>(d.fieldAgreement) / 1000.0f - p.fieldCentre) -
          p.periodWeight * (static_cast<float>(d.periodDifference) / 1000.0f - p.periodCentre)) * share;
}

// Log-odds that the pairing is genuine, from a logistic model over the pairing's evidence: how many
// minutiae paired, how many extra edges confirm them, what share of the common area's minutiae
// paired, and how many minutiae either print holds (more minutiae pair more easily by chance).
float LogOdds(const MatchDetails& d, int n1, int n2, const Parameters& p) {
  const float m = static_cast<float>(d.paired);
  const float in1 = static_cast<float>(std::max({d.probeInside, d.paired, p.minOverlapMinutiae}));
  const float in2 = static_cast<float>(std::max({d.candidateInside, d.paired, p.minOverlapMinutiae}));
  const float fraction = m * m / (in1 * in2);
  return p.scoreBias + p.scorePairedLog * NaturalLog(1 + m) +
         p.scoreEdgesLog * NaturalLog(1 + static_cast<float>(d.edges)) + p.scoreFraction * fraction +
         p.scoreOverlapLog * NaturalLog(in1 * in2) +
         p.scoreMinutiaeLog * NaturalLog(1 + static_cast<float>(n1) * static_cast<float>(n2));
}

}  // namespace

void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out,
                     const Parameters& p) {
  out.features = std::move(features);
  out.edges = BuildEdgeTable(out.features.minutiae, p);
  out.indexed = withIndex;
  if (withIndex) out.index = BuildEdgeIndex(out.edges, p.rootEdges);
}

bool PrepareTemplate(const uint8_t* bytes, bool withIndex, PreparedTemplate& out, const Parameters& p) {
  FingerprintTemplate t;
  if (!DecodeTemplate(bytes, t)) return false;
  PrepareFeatures(std::move(t), withIndex, out, p);
  return true;
}

int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                     const Parameters& p, MatchDetails* details) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  if (!probe.indexed || n1 == 0 || n2 == 0) return 0;
  CountSupport(probe, candidate, s, p);
  for (uint32_t& r : s.roots) {
    // Highest support first; ties in index order (the complement keeps the sort ascending).
    const uint32_t i = r / n2, j = r % n2;
    r = static_cast<uint32_t>(255 - s.support[r]) << 16 | i << 8 | j;
  }
  const size_t k = std::min<size_t>(s.roots.size(), static_cast<size_t>(p.maxRoots));
  std::partial_sort(s.roots.begin(), s.roots.begin() + k, s.roots.end());
  float best = -1e30f;
  MatchDetails bestDetails;
  bool found = false;
  Alignment bestAlignment;
  s.pairedBefore.assign(static_cast<size_t>(n1) * n2, 0);
  for (size_t r = 0; r < k; ++r) {
    const int i = (s.roots[r] >> 8) & 0xFF, j = s.roots[r] & 0xFF;
    // A root that an earlier tree already paired would grow much the same tree again.
    if (s.pairedBefore[static_cast<size_t>(i) * n2 + j]) continue;
    MatchDetails d;
    GrowPairing(probe, candidate, i, j, s, p, d);
    for (int a = 0; a < n1; ++a) {
      if (s.candidateOf[a] >= 0) s.pairedBefore[static_cast<size_t>(a) * n2 + s.candidateOf[a]] = 1;
    }
    if (d.paired < 2) continue;
    // With no overlap counted the model's value can only be higher (a smaller common area means
    // a larger paired share): a root whose bound does not beat the best needs no overlap count.
    if (LogOdds(d, n1, n2, p) <= best) continue;
    CountOverlap(probe, candidate, i, j, d);
    const float score = LogOdds(d, n1, n2, p);
    if (score > best) {
      best = score;
      bestDetails = d;
      found = true;
      bestAlignment = PairingAlignment(probe, candidate, s.candidateOf);
    }
  }
  // The ridge flow is compared for the best alignment only: scoring every root with it changed the
  // figures by less than their noise and cost a tenth of the comparison time.
  if (found) {
    CompareFields(probe.features, candidate.features, bestAlignment, bestDetails);
    best += FieldLogOdds(bestDetails, p);
  }
  if (details) *details = bestDetails;
  if (details) details->roots = static_cast<int>(k);
  // Log-odds -10 .. +15 onto 0 .. 1000.
  const float scaled = (best - p.scoreLogOddsAtZero) * p.scorePerLogOdds;
  return scaled <= 0.0f ? 0 : (scaled >= 1000.0f ? 1000 : static_cast<int>(scaled + 0.5f));
}

}  // namespace vek
