// Stage: merging impressions of one finger (see template_merge.h). The comparison's own pairs give
// each alignment; integer cells and single-precision geometry of basic IEEE operations, in fixed
// orders, keep the result identical on every build. Pure, any thread.
#include "template_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "edge_table.h"
#include "fixed_math.h"
#include "matcher.h"
#include "prefilter.h"
#include "template_codec.h"

namespace vek {
namespace {

int Round(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

// Integer division rounding towards minus infinity (coordinates in the reference's frame may be
// negative).
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Point {
  int x = 0, y = 0;
};

Point Apply(const MergeMotion& m, int x, int y) {
  const float vx = static_cast<float>(x) - m.fromX, vy = static_cast<float>(y) - m.fromY;
  return {Round(m.cos * vx - m.sin * vy + m.toX), Round(m.sin * vx + m.cos * vy + m.toY)};
}

// Apply, then the residuals of the nearby pairs: their mean weighed by 1 / (distance^2 + reach^2), a
// smooth field that is the pairs' own residual at each pair and fades to their overall mean (near
// zero for a least-squares fit) away from them.
Point ApplyWarped(const MergeMotion& m, int x, int y, const Parameters& p) {
  const float vx = static_cast<float>(x) - m.fromX, vy = static_cast<float>(y) - m.fromY;
  const float rx = m.cos * vx - m.sin * vy + m.toX, ry = m.sin * vx + m.cos * vy + m.toY;
  const float reach2 = static_cast<float>(p.mergeWarpReach * p.mergeWarpReach);
  float sum = 0, sumX = 0, sumY = 0;
  for (const MergeMotion::Anchor& a : m.anchors) {
    const float ax = a.x - rx, ay = a.y - ry;
    const float w = 1.0f / (ax * ax + ay * ay + reach2);
    sum += w, sumX += w * a.dx, sumY += w * a.dy;
  }
  if (sum <= 0.0f) return {Round(rx), Round(ry)};
  return {Round(rx + sumX / sum), Round(ry + sumY / sum)};
}

Point Invert(const MergeMotion& m, int x, int y) {
  const float vx = static_cast<float>(x) - m.toX, vy = static_cast<float>(y) - m.toY;
  return {Round(m.cos * vx + m.sin * vy + m.fromX), Round(-m.sin * vx + m.cos * vy + m.fromY)};
}

// The least-squares rotation and shift carrying the impression's paired minutiae onto the
// reference's (exact integer sums, then one normalisation). False when the pairs fix no rotation.
bool FitMotion(const std::vector<Minutia>& reference, const std::vector<Minutia>& impression,
               const std::vector<MinutiaPair>& pairs, MergeMotion& out) {
  int64_t m = 0, px = 0, py = 0, qx = 0, qy = 0, dot = 0, cross = 0;
  for (const MinutiaPair& pair : pairs) {
    const Minutia& q = reference[pair.probe];
    const Minutia& a = impression[pair.candidate];
    ++m;
    px += a.x, py += a.y, qx += q.x, qy += q.y;
    dot += a.x * q.x + a.y * q.y;
    cross += a.x * q.y - a.y * q.x;
  }
  const double c = static_cast<double>(m * dot - px * qx - py * qy);
  const double s = static_cast<double>(m * cross - px * qy + py * qx);
  const double norm = std::sqrt(c * c + s * s);
  if (m < 2 || norm <= 0.0) return false;
  const float perPair = 1.0f / static_cast<float>(m);
  out.cos = static_cast<float>(c / norm);
  out.sin = static_cast<float>(s / norm);
  out.fromX = static_cast<float>(px) * perPair, out.fromY = static_cast<float>(py) * perPair;
  out.toX = static_cast<float>(qx) * perPair, out.toY = static_cast<float>(qy) * perPair;
  out.rotation = DirectionOf(out.cos, out.sin);
  return true;
}

// The motion of an impression onto the reference from the pairs of their comparison: fitted to all
// pairs, then twice again to those lying within the tolerance of where the last fit puts them.
bool AlignImpression(const std::vector<Minutia>& reference, const std::vector<Minutia>& impression,
                     std::vector<MinutiaPair> pairs, const Parameters& p, MergeMotion& out) {
  const int tolerance2 = p.mergePairTolerance * p.mergePairTolerance;
  for (int round = 0; round < 3; ++round) {
    if (static_cast<int>(pairs.size()) < p.mergeMinPairs || !FitMotion(reference, impression, pairs, out))
      return false;
    if (round == 2) break;
    std::erase_if(pairs, [&](const MinutiaPair& pair) {
      const Minutia& a = impression[pair.candidate];
      const Minutia& q = reference[pair.probe];
      const Point at = Apply(out, a.x, a.y);
      const int dx = at.x - q.x, dy = at.y - q.y;
      return dx * dx + dy * dy > tolerance2;
    });
  }
  for (const MinutiaPair& pair : pairs) {
    const Minutia& a = impression[pair.candidate];
    const Minutia& q = reference[pair.probe];
    const float vx = static_cast<float>(a.x) - out.fromX, vy = static_cast<float>(a.y) - out.fromY;
    const float rx = out.cos * vx - out.sin * vy + out.toX, ry = out.sin * vx + out.cos * vy + out.toY;
    out.anchors.push_back({rx, ry, static_cast<float>(q.x) - rx, static_cast<float>(q.y) - ry});
  }
  return true;
}

// One minutia of the merged template and the impressions that showed it, in the reference's frame.
struct Cluster {
  int64_t sumX = 0, sumY = 0;
  int32_t sumCos = 0, sumSin = 0;  // of the members' directions, Q14
  int reliability = 0;             // summed
  int forks = 0;
  int seen = 0;
  MinutiaType firstType = MinutiaType::kEnding;
  int covered = 0;  // impressions whose skin covers its place

  float X() const { return static_cast<float>(sumX) / static_cast<float>(seen); }
  float Y() const { return static_cast<float>(sumY) / static_cast<float>(seen); }
  uint8_t Direction() const { return DirectionOf(static_cast<float>(sumCos), static_cast<float>(sumSin)); }
  void Add(const Minutia& m) {
    if (seen == 0) firstType = m.type;
    sumX += m.x, sumY += m.y;
    sumCos += CosQ14(m.direction), sumSin += SinQ14(m.direction);
    reliability += m.reliability;
    forks += m.type == MinutiaType::kBifurcation ? 1 : 0;
    ++seen;
  }
};

// A minutia of one impression that may join a cluster: the closest in place and direction first,
// ties by cluster, then minutia.
struct Candidate {
  float cost = 0;
  int cluster = 0, minutia = 0;
  friend bool operator<(const Candidate& a, const Candidate& b) {
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.cluster != b.cluster ? a.cluster < b.cluster : a.minutia < b.minutia;
  }
};

// Adds one impression's aligned minutiae to the clusters: each joins the closest cluster that has no
// member of this impression yet, within the merge radius and angle; the rest start clusters of
// their own.
void AddImpression(const std::vector<Minutia>& aligned, const Parameters& p, std::vector<Cluster>& clusters) {
  const float radius2 = static_cast<float>(p.mergeRadius * p.mergeRadius);
  std::vector<Candidate> candidates;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const float cx = clusters[c].X(), cy = clusters[c].Y();
    const uint8_t direction = clusters[c].Direction();
    for (size_t k = 0; k < aligned.size(); ++k) {
      const float dx = static_cast<float>(aligned[k].x) - cx, dy = static_cast<float>(aligned[k].y) - cy;
      const float d2 = dx * dx + dy * dy;
      const int turn = DirectionDistance(aligned[k].direction, direction);
      if (d2 > radius2 || turn > p.mergeAngle) continue;
      candidates.push_back(
          {d2 + static_cast<float>(turn * turn) * 0.25f, static_cast<int>(c), static_cast<int>(k)});
    }
  }
  std::sort(candidates.begin(), candidates.end());
  const size_t before = clusters.size();
  std::vector<bool> clusterTaken(before, false), minutiaTaken(aligned.size(), false);
  for (const Candidate& c : candidates) {
    if (clusterTaken[c.cluster] || minutiaTaken[c.minutia]) continue;
    clusterTaken[c.cluster] = minutiaTaken[c.minutia] = true;
    clusters[c.cluster].Add(aligned[c.minutia]);
  }
  for (size_t k = 0; k < aligned.size(); ++k) {
    if (minutiaTaken[k]) continue;
    clusters.emplace_back();
    clusters.back().Add(aligned[k]);
  }
}

// Whether the impressions covering a cluster's place agree on it (see mergeMinAgreementPercent).
bool Agreed(const Cluster& c, const Parameters& p) {
  return c.seen * 100 >= c.covered * p.mergeMinAgreementPercent;
}

// Whether impression `j` shows skin at reference point (x, y).
bool Covers(const FingerprintTemplate& impression, const MergeMotion& motion, int x, int y) {
  const Point at = Invert(motion, x, y);
  return impression.CoarseForeground(at.x, at.y);
}

// Whether impression `j` could show a minutia at reference point (x, y): skin there and `inset` px
// to each side. Extraction drops the minutiae near the edge of a print's skin, so an impression whose
// skin ends near a minutia says nothing about it.
bool CoversInside(const FingerprintTemplate& impression, const MergeMotion& motion, int x, int y, int inset) {
  return Covers(impression, motion, x, y) && Covers(impression, motion, x - inset, y) &&
         Covers(impression, motion, x + inset, y) && Covers(impression, motion, x, y - inset) &&
         Covers(impression, motion, x, y + inset);
}

// Merged minutiae: those the covering impressions agree on, inside the merged frame, the most
// consistent first (seen in most impressions, then in the largest share of those covering their
// place), then the most reliable, up to the template's room; in row order.
std::vector<Minutia> SelectMinutiae(const std::vector<Cluster>& clusters, Point offset, const Parameters& p) {
  struct Ranked {
    Minutia m;
    int seen, sharePermille;
  };
  std::vector<Ranked> kept;
  for (const Cluster& c : clusters) {
    if (!Agreed(c, p)) continue;
    Minutia m;
    const int x = Round(c.X()) + offset.x, y = Round(c.Y()) + offset.y;
    if (x < 0 || y < 0 || x >= kMergedFrame.width || y >= kMergedFrame.height) continue;
    m.x = static_cast<int16_t>(x);
    m.y = static_cast<int16_t>(y);
    m.direction = c.Direction();
    // The members' majority type; a tie keeps the reference-most member's.
    m.type = 2 * c.forks == c.seen
                 ? c.firstType
                 : (2 * c.forks > c.seen ? MinutiaType::kBifurcation : MinutiaType::kEnding);
    m.reliability = static_cast<uint8_t>((c.reliability / c.seen) & ~1);  // even: format 3 keeps 5 bits
    kept.push_back({m, c.seen, c.seen * 1000 / std::max(c.covered, 1)});
  }
  std::sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.seen != b.seen) return a.seen > b.seen;
    if (a.sharePermille != b.sharePermille) return a.sharePermille > b.sharePermille;
    if (a.m.reliability != b.m.reliability) return a.m.reliability > b.m.reliability;
    if (a.m.y != b.m.y) return a.m.y < b.m.y;
    if (a.m.x != b.m.x) return a.m.x < b.m.x;
    return a.m.direction < b.m.direction;
  });
  if (kept.size() > static_cast<size_t>(kTemplateMaxMinutiae)) kept.resize(kTemplateMaxMinutiae);
  std::vector<Minutia> out;
  for (const Ranked& r : kept) out.push_back(r.m);
  std::sort(out.begin(), out.end(), [](const Minutia& a, const Minutia& b) {
    if (a.y != b.y) return a.y < b.y;
    return a.x != b.x ? a.x < b.x : a.direction < b.direction;
  });
  return out;
}

// Where the reference's frame lies in the merged frame: the agreed minutiae's bounding box centred.
Point FrameOffset(const std::vector<Cluster>& clusters, const Parameters& p) {
  int minX = 0, minY = 0, maxX = kPlateFrame.width - 1, maxY = kPlateFrame.height - 1;
  bool any = false;
  for (const Cluster& c : clusters) {
    if (!Agreed(c, p)) continue;
    const int x = Round(c.X()), y = Round(c.Y());
    if (!any) minX = maxX = x, minY = maxY = y;
    any = true;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  return {FloorDiv(kMergedFrame.width - 1 - minX - maxX, 2),
          FloorDiv(kMergedFrame.height - 1 - minY - maxY, 2)};
}

struct Aligned {
  const FingerprintTemplate* impression;
  MergeMotion motion;
};

// The union of the impressions' skin, cell by cell of the merged frame.
void FillMergedMask(const std::vector<Aligned>& all, Point offset, FingerprintTemplate& out) {
  const int cell = kMergedFrame.coarseCell;
  int cells = 0;
  out.coarseMask.fill(0);
  for (int cy = 0; cy < kCoarseHeight; ++cy) {
    for (int cx = 0; cx < kCoarseWidth; ++cx) {
      const int x = cx * cell + cell / 2 - offset.x, y = cy * cell + cell / 2 - offset.y;
      const bool skin = std::any_of(all.begin(), all.end(),
                                    [&](const Aligned& a) { return Covers(*a.impression, a.motion, x, y); });
      if (!skin) continue;
      const int i = cy * kCoarseWidth + cx;
      out.coarseMask[i / 8] = static_cast<uint8_t>(out.coarseMask[i / 8] | 1 << (i % 8));
      ++cells;
    }
  }
  out.areaBlocks = static_cast<uint16_t>(cells * (cell * cell) / 64);
}

// The ridge flow and period of every merged cell: the doubled-angle mean of the impressions' cells
// under four points of it, each turned by its impression's rotation.
void FillMergedField(const std::vector<Aligned>& all, Point offset, const Parameters& p,
                     FingerprintTemplate& out) {
  constexpr int kStep = 256 / kOrientationLevels;  // doubled-angle bytes per level
  const int cell = kMergedFrame.orientationCell;
  for (int cy = 0; cy < kOrientationHeight; ++cy) {
    for (int cx = 0; cx < kOrientationWidth; ++cx) {
      int32_t sumCos = 0, sumSin = 0;
      int samples = 0, periodSum = 0;
      for (int sy = 0; sy < 2; ++sy) {
        for (int sx = 0; sx < 2; ++sx) {
          const int mx = cx * cell + cell / 4 + sx * cell / 2, my = cy * cell + cell / 4 + sy * cell / 2;
          if (my >= kMergedFrame.height) continue;
          for (const Aligned& a : all) {
            const TemplateFrame& frame = a.impression->Frame();
            const Point at = Invert(a.motion, mx - offset.x, my - offset.y);
            if (at.x < 0 || at.y < 0 || at.x >= frame.width || at.y >= frame.height) continue;
            const int i = a.impression->OrientationCellOf(at.x, at.y);
            const int level = a.impression->orientation[i];
            if (level == 0) continue;
            const uint8_t doubled = static_cast<uint8_t>((level - 1) * kStep + 2 * a.motion.rotation);
            sumCos += CosQ14(doubled), sumSin += SinQ14(doubled);
            periodSum += a.impression->period[i];
            ++samples;
          }
        }
      }
      const int i = cy * kOrientationWidth + cx;
      out.orientation[i] = out.period[i] = 0;
      if (samples == 0) continue;
      const float c = static_cast<float>(sumCos), s = static_cast<float>(sumSin);
      const float least =
          static_cast<float>(samples) * 16384.0f * static_cast<float>(p.mergeMinCoherencePercent) * 0.01f;
      if (c * c + s * s < least * least) continue;
      const uint8_t doubled = DirectionOf(c, s);
      out.orientation[i] = static_cast<uint8_t>(((doubled + kStep / 2) / kStep) % kOrientationLevels + 1);
      out.period[i] =
          static_cast<uint8_t>(std::min((2 * periodSum + samples) / (2 * samples), kPeriodLevels - 1));
    }
  }
}

// Each impression's comparison with every other (the first as the probe).
std::vector<std::vector<int>> ScoreEveryPair(const std::vector<PreparedTemplate>& prepared,
                                             const Parameters& p) {
  const size_t n = prepared.size();
  std::vector<std::vector<int>> scores(n, std::vector<int>(n, 0));
  MatchScratch scratch;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j) scores[i][j] = CompareTemplates(prepared[i], prepared[j], scratch, p);
  return scores;
}

// The impression agreeing best with the others (both directions of each comparison summed); ties
// go to the earliest.
int ChooseReference(const std::vector<std::vector<int>>& scores) {
  int best = 0;
  long bestSum = -1;
  for (size_t i = 0; i < scores.size(); ++i) {
    long sum = 0;
    for (size_t j = 0; j < scores.size(); ++j) sum += scores[i][j] + scores[j][i];
    if (sum > bestSum) bestSum = sum, best = static_cast<int>(i);
  }
  return best;
}

// Whether impression `i` joins the reference only by the comparison the other way round. The
// comparison is symmetric only up to the choice of roots, so a genuine impression near the threshold
// may reach it in one direction alone; so may another finger by chance. One that misses it with the
// reference as the probe but reaches it the other way joins when a third impression corroborates it
// (matches it either way): two chance agreements are far rarer than one. Its alignment then comes
// from that direction's pairs.
bool JoinsOnlyReversed(const std::vector<std::vector<int>>& scores, int reference, int i,
                       const Parameters& p) {
  if (scores[reference][i] >= p.mergeMinScore || scores[i][reference] < p.mergeMinScore) return false;
  for (size_t j = 0; j < scores.size(); ++j) {
    if (static_cast<int>(j) == reference || static_cast<int>(j) == i) continue;
    if (std::max(scores[i][j], scores[j][i]) >= p.mergeMinScore) return true;
  }
  return false;
}

}  // namespace

MergeResult MergeImpressions(const std::vector<FingerprintTemplate>& impressions, const Parameters& p) {
  MergeResult r;
  const size_t n = impressions.size();
  if (n < 2 || n > static_cast<size_t>(kMaxMergedImpressions)) return r;
  std::vector<PreparedTemplate> prepared(n);
  for (size_t i = 0; i < n; ++i) PrepareFeatures(impressions[i], true, prepared[i], p);
  const std::vector<std::vector<int>> scores = ScoreEveryPair(prepared, p);
  r.reference = ChooseReference(scores);
  const FingerprintTemplate& reference = impressions[r.reference];

  // Every impression onto the reference, by the pairs of their comparison.
  r.motions.assign(n, MergeMotion{});
  MatchScratch scratch;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<int>(i) == r.reference) continue;
    std::vector<MinutiaPair> pairs;
    const bool reversed = JoinsOnlyReversed(scores, r.reference, static_cast<int>(i), p);
    if (reversed) {
      CompareTemplates(prepared[i], prepared[r.reference], scratch, p, nullptr, nullptr, &pairs);
      for (MinutiaPair& pair : pairs) std::swap(pair.probe, pair.candidate);
    } else {
      CompareTemplates(prepared[r.reference], prepared[i], scratch, p, nullptr, nullptr, &pairs);
    }
    if ((!reversed && scores[r.reference][i] < p.mergeMinScore) ||
        !AlignImpression(reference.minutiae, impressions[i].minutiae, pairs, p, r.motions[i])) {
      r.status = MergeStatus::kNoMatch;
      r.refused = static_cast<int>(i);
      return r;
    }
  }

  // The reference's minutiae first, then each other impression's, aligned.
  std::vector<Aligned> all;
  all.push_back({&reference, r.motions[r.reference]});
  for (size_t i = 0; i < n; ++i)
    if (static_cast<int>(i) != r.reference) all.push_back({&impressions[i], r.motions[i]});
  std::vector<Cluster> clusters;
  for (const Aligned& a : all) {
    std::vector<Minutia> aligned = a.impression->minutiae;
    for (Minutia& m : aligned) {
      const Point at = ApplyWarped(a.motion, m.x, m.y, p);
      m.x = static_cast<int16_t>(at.x), m.y = static_cast<int16_t>(at.y);
      m.direction = static_cast<uint8_t>(m.direction + a.motion.rotation);
    }
    AddImpression(aligned, p, clusters);
  }
  for (Cluster& c : clusters) {
    const int x = Round(c.X()), y = Round(c.Y());
    c.covered = 0;
    for (const Aligned& a : all)
      c.covered += CoversInside(*a.impression, a.motion, x, y, p.mergeCoverInset) ? 1 : 0;
    c.covered = std::max(c.covered, c.seen);
  }

  FingerprintTemplate& out = r.merged;
  const Point offset = FrameOffset(clusters, p);
  out.wideFrame = true;
  int total = 0;
  for (const FingerprintTemplate& t : impressions) {
    total += t.impressions;
    out.quality = std::max(out.quality, t.quality);
  }
  out.impressions = static_cast<uint8_t>(std::min(total, kMaxMergedImpressions));
  out.fingerType = reference.fingerType;
  out.minutiae = SelectMinutiae(clusters, offset, p);
  FillMergedMask(all, offset, out);
  FillMergedField(all, offset, p, out);
  out.signature = ComputeSignature(BuildEdgeTable(out.minutiae, p));
  // As few agreed minutiae as a print too poor to extract: nothing to enrol.
  r.status =
      static_cast<int>(out.minutiae.size()) >= p.minMinutiae ? MergeStatus::kOk : MergeStatus::kNoMatch;
  return r;
}

}  // namespace vek
