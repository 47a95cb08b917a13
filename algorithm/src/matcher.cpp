// Stage: root finding by edge shape, alignment and greedy pairing, overlap-normalised score.
// Integer geometry (Q14 rotation) and single-precision scoring: deterministic. Pure, any thread.
#include "matcher.h"

#include <algorithm>

#include "fixed_math.h"
#include "template_codec.h"

namespace vek {
namespace {

int LengthTolerance(int length, const Parameters& p) {
  return p.edgeLengthTolerance + length * p.edgeLengthTolerancePercent / 100;
}

// Counts, for every probe/candidate minutia pair, how many of their edges have the same shape.
void CountSupport(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                  const Parameters& p) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  s.support.assign(static_cast<size_t>(n1) * n2, 0);
  const std::vector<Edge>& pe = probe.edges.edges;
  const int at = p.edgeAngleTolerance;
  for (const Edge& c : candidate.edges.edges) {
    const int tol = LengthTolerance(c.length, p);
    const int l0 = c.length > tol ? (c.length - tol) / 8 : 0;
    const int l1 = std::min(15, (c.length + tol) / 8);
    const int a0 = static_cast<uint8_t>(c.fromAngle - at) >> 5, a1 = static_cast<uint8_t>(c.fromAngle + at) >> 5;
    const int b0 = static_cast<uint8_t>(c.toAngle - at) >> 5, b1 = static_cast<uint8_t>(c.toAngle + at) >> 5;
    const int aBins[2] = {a0, a1}, bBins[2] = {b0, b1};
    const int na = a0 == a1 ? 1 : 2, nb = b0 == b1 ? 1 : 2;
    for (int l = l0; l <= l1; ++l) {
      for (int ia = 0; ia < na; ++ia) {
        for (int ib = 0; ib < nb; ++ib) {
          const int k = l * 64 + aBins[ia] * 8 + bBins[ib];
          for (int e = probe.index.start[k]; e < probe.index.start[k + 1]; ++e) {
            const Edge& q = pe[probe.index.order[e]];
            const int dl = q.length - c.length;
            if (dl > tol || dl < -tol || DirectionDistance(q.fromAngle, c.fromAngle) > at ||
                DirectionDistance(q.toAngle, c.toAngle) > at) {
              continue;
            }
            uint8_t& s1 = s.support[static_cast<size_t>(q.from) * n2 + c.from];
            uint8_t& s2 = s.support[static_cast<size_t>(q.to) * n2 + c.to];
            if (s1 < 255) ++s1;
            if (s2 < 255) ++s2;
          }
        }
      }
    }
  }
}

struct Alignment {
  int px = 0, py = 0, cx = 0, cy = 0;  // root positions in probe and candidate
  uint8_t rotation = 0;                 // candidate direction minus probe direction
};

float ScoreAlignment(const PreparedTemplate& probe, const PreparedTemplate& candidate, const Alignment& al,
                     MatchScratch& s, const Parameters& p) {
  const std::vector<Minutia>& pm = probe.features.minutiae;
  const std::vector<Minutia>& cm = candidate.features.minutiae;
  const int n1 = static_cast<int>(pm.size()), n2 = static_cast<int>(cm.size());
  const int32_t c = CosQ14(al.rotation), sn = SinQ14(al.rotation);
  s.tx.resize(n1);
  s.ty.resize(n1);
  s.tdir.resize(n1);
  int probeInside = 0;
  for (int i = 0; i < n1; ++i) {
    const int vx = pm[i].x - al.px, vy = pm[i].y - al.py;
    s.tx[i] = static_cast<int16_t>(((c * vx - sn * vy + 8192) >> 14) + al.cx);
    s.ty[i] = static_cast<int16_t>(((sn * vx + c * vy + 8192) >> 14) + al.cy);
    s.tdir[i] = static_cast<uint8_t>(pm[i].direction + al.rotation);
    probeInside += candidate.features.CoarseForeground(s.tx[i], s.ty[i]) ? 1 : 0;
  }
  int candidateInside = 0;
  for (int j = 0; j < n2; ++j) {
    // Inverse transform into the probe's frame.
    const int vx = cm[j].x - al.cx, vy = cm[j].y - al.cy;
    const int x = ((c * vx + sn * vy + 8192) >> 14) + al.px;
    const int y = ((-sn * vx + c * vy + 8192) >> 14) + al.py;
    candidateInside += probe.features.CoarseForeground(x, y) ? 1 : 0;
  }
  // Every plausible pairing, then greedy assignment from the closest.
  s.pairs.clear();
  for (int i = 0; i < n1; ++i) {
    const int rx = s.tx[i] - al.cx, ry = s.ty[i] - al.cy;
    const int r = static_cast<int>(IntegerSqrt(static_cast<uint32_t>(rx * rx + ry * ry)));
    const int tol = p.pairDistance + r * p.pairDistancePer64 / 64;
    const int tol2 = tol * tol;
    for (int j = 0; j < n2; ++j) {
      const int dx = cm[j].x - s.tx[i], dy = cm[j].y - s.ty[i];
      if (dx > tol || dx < -tol || dy > tol || dy < -tol) continue;
      const int d2 = dx * dx + dy * dy;
      const int da = DirectionDistance(cm[j].direction, s.tdir[i]);
      if (d2 > tol2 || da > p.pairAngle) continue;
      // Error in 1/256 of the tolerance: distance and angle, equally weighted.
      const int err = static_cast<int>(IntegerSqrt(static_cast<uint32_t>(d2)) * 128 / tol) + da * 128 / p.pairAngle;
      s.pairs.push_back(static_cast<uint32_t>(err) << 16 | static_cast<uint32_t>(i) << 8 | static_cast<uint32_t>(j));
    }
  }
  std::sort(s.pairs.begin(), s.pairs.end());
  s.candidateOf.assign(n1, -1);
  s.probeOf.assign(n2, -1);
  float weight = 0;
  for (uint32_t pr : s.pairs) {
    const int i = (pr >> 8) & 0xFF, j = pr & 0xFF, err = static_cast<int>(pr >> 16);
    if (s.candidateOf[i] >= 0 || s.probeOf[j] >= 0) continue;
    s.candidateOf[i] = static_cast<int16_t>(j);
    s.probeOf[j] = static_cast<int16_t>(i);
    float w = 1.0f - static_cast<float>(err) / 512.0f;
    if (s.support[static_cast<size_t>(i) * n2 + j]) w += 0.5f;  // the neighbourhoods agree too
    weight += w;
  }
  const float d1 = static_cast<float>(std::max(probeInside, p.minOverlapMinutiae));
  const float d2 = static_cast<float>(std::max(candidateInside, p.minOverlapMinutiae));
  return weight * weight / (d1 * d2);
}

}  // namespace

void PrepareFeatures(FingerprintTemplate features, bool withIndex, PreparedTemplate& out, const Parameters& p) {
  out.features = std::move(features);
  out.edges = BuildEdgeTable(out.features.minutiae, p);
  out.indexed = withIndex;
  if (withIndex) out.index = BuildEdgeIndex(out.edges);
}

bool PrepareTemplate(const uint8_t* bytes, bool withIndex, PreparedTemplate& out, const Parameters& p) {
  FingerprintTemplate t;
  if (!DecodeTemplate(bytes, t)) return false;
  PrepareFeatures(std::move(t), withIndex, out, p);
  return true;
}

int CompareTemplates(const PreparedTemplate& probe, const PreparedTemplate& candidate, MatchScratch& s,
                     const Parameters& p) {
  const int n1 = static_cast<int>(probe.features.minutiae.size());
  const int n2 = static_cast<int>(candidate.features.minutiae.size());
  if (!probe.indexed || n1 == 0 || n2 == 0) return 0;
  CountSupport(probe, candidate, s, p);
  s.roots.clear();
  for (int i = 0; i < n1; ++i) {
    for (int j = 0; j < n2; ++j) {
      const uint8_t v = s.support[static_cast<size_t>(i) * n2 + j];
      // Highest support first; ties in index order (the complement keeps the sort ascending).
      if (v) s.roots.push_back(static_cast<uint32_t>(255 - v) << 16 | static_cast<uint32_t>(i) << 8 | j);
    }
  }
  const size_t k = std::min<size_t>(s.roots.size(), static_cast<size_t>(p.maxRoots));
  std::partial_sort(s.roots.begin(), s.roots.begin() + k, s.roots.end());
  float best = 0;
  for (size_t r = 0; r < k; ++r) {
    const int i = (s.roots[r] >> 8) & 0xFF, j = s.roots[r] & 0xFF;
    const Minutia& a = probe.features.minutiae[i];
    const Minutia& b = candidate.features.minutiae[j];
    Alignment al{a.x, a.y, b.x, b.y, static_cast<uint8_t>(b.direction - a.direction)};
    best = std::max(best, ScoreAlignment(probe, candidate, al, s, p));
  }
  const float scaled = best * 1000.0f;
  return scaled >= 1000.0f ? 1000 : static_cast<int>(scaled);
}

}  // namespace vek
