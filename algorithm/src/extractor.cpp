// The extraction pipeline. Pure, any thread.
#include "extractor.h"

#include "crease_filter.h"
#include "edge_table.h"
#include "fixed_math.h"
#include "minutiae_detection.h"
#include "minutiae_filter.h"
#include "orientation_regularisation.h"
#include "orientation_votes.h"
#include "prefilter.h"
#include "ridge_cleanup.h"
#include "ridge_enhancement.h"
#include "skeleton_pruning.h"
#include "skin_condition.h"
#include "thinning.h"

namespace vek {
namespace {

void FillCoarseMask(const BlockMask& mask, FingerprintTemplate& t) {
  // A coarse cell is foreground when most of its four 8 x 8 blocks are.
  for (int cy = 0; cy < kCoarseHeight; ++cy) {
    for (int cx = 0; cx < kCoarseWidth; ++cx) {
      int on = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) on += mask.clamped(2 * cx + dx, 2 * cy + dy);
      }
      if (on >= 2) {
        const int i = cy * kCoarseWidth + cx;
        t.coarseMask[i / 8] = static_cast<uint8_t>(t.coarseMask[i / 8] | (1 << (i % 8)));
      }
    }
  }
}

// Each orientation cell averages the doubled-angle vectors of its foreground blocks, weighted by
// their coherence; a cell less than half foreground, or whose blocks cancel out, holds no orientation.
void FillOrientationField(const Grid<BlockOrientation>& orientation, const Grid<uint8_t>& period,
                          const BlockMask& mask, const Parameters& p, FingerprintTemplate& t) {
  const int k = kOrientationCell / p.blockSize;
  for (int cy = 0; cy < kOrientationHeight; ++cy) {
    for (int cx = 0; cx < kOrientationWidth; ++cx) {
      float vx = 0, vy = 0;
      int on = 0, inside = 0, periodSum = 0;
      for (int by = cy * k; by < (cy + 1) * k; ++by) {
        for (int bx = cx * k; bx < (cx + 1) * k; ++bx) {
          if (!mask.contains(bx, by)) continue;
          ++inside;
          if (!mask.at(bx, by)) continue;
          ++on;
          periodSum += period.at(bx, by);
          const BlockOrientation& o = orientation.at(bx, by);
          vx += o.vx * static_cast<float>(o.coherence);
          vy += o.vy * static_cast<float>(o.coherence);
        }
      }
      if (on == 0 || 2 * on < inside || (vx == 0 && vy == 0)) continue;
      const int doubled = DirectionOf(vx, vy);  // full turn of the doubled angle = half turn
      const int level =
          (doubled + 128 / kOrientationLevels) / (256 / kOrientationLevels) % kOrientationLevels;
      t.orientation[cy * kOrientationWidth + cx] = static_cast<uint8_t>(1 + level);
      // Mean bank index 0 .. kMaxPeriods - 1 onto 0 .. kPeriodLevels - 1, rounded.
      const int scale = (kMaxPeriods - 1) * on;
      t.period[cy * kOrientationWidth + cx] =
          static_cast<uint8_t>((periodSum * (kPeriodLevels - 1) * 2 + scale) / (2 * scale));
    }
  }
}

}  // namespace

ExtractionResult ExtractFeatures(const GreyImage& image, const Parameters& p, ExtractionTrace* trace) {
  ExtractionResult r;
  r.analysis = AnalyseImage(image, p);
  const BlockMask& mask = r.analysis.mask;
  if (r.analysis.foregroundBlocks == 0) return r;

  // The field of the grey levels steers a draft filtering; measured again on the draft's
  // response, where pores, scars and noise are gone, the field needs little averaging and keeps
  // the turn of the ridges near cores and deltas.
  const Grid<BlockOrientation> greyOrientation =
      VotedOrientation(r.analysis.moments, p.orientationSmoothRadius, mask, p);
  const RidgeResponse draft = DraftRidgeResponse(
      image, ComputePixelOrientation(greyOrientation, p, image.width, image.height, &mask), mask, p);
  const Grid<BlockOrientation> orientation =
      RegularisedOrientation(ComputeResponseMoments(draft.response, mask, p), mask, p);
  const Grid<uint8_t> pixelOrientation =
      ComputePixelOrientation(orientation, p, image.width, image.height, &mask);
  const RidgeResponse ridges = EnhanceRidges(image, pixelOrientation, mask, p);
  const BlockMask refined = RefineForeground(mask, ridges.response, p);
  const BinaryImage foreground = ExpandMask(refined, p, image.width, image.height);
  const BinaryImage cleaned = CleanRidges(ridges.ridges, foreground, p);
  const BinaryImage thinned = ThinRidges(cleaned);
  const BinaryImage skeleton = PruneSkeleton(thinned, p);
  const std::vector<MinutiaCandidate> detected = DetectMinutiae(
      skeleton, foreground, {r.analysis.localOrientation, pixelOrientation, ridges.response}, p);
  const std::vector<MinutiaCandidate> candidates = WithoutCreaseSides(detected, cleaned, p, &ridges.period);
  if (trace) {
    *trace = {.orientation = orientation,
              .pixelOrientation = pixelOrientation,
              .ridges = ridges,
              .refinedMask = refined,
              .foreground = foreground,
              .cleanedRidges = cleaned,
              .thinned = thinned,
              .skeleton = skeleton,
              .detected = detected,
              .candidates = candidates};
  }

  FingerprintTemplate& t = r.features;
  t.minutiae = FilterMinutiae(candidates, foreground, p, &ridges.period);
  t.quality = ImageQuality(refined, r.analysis.localOrientation);
  t.fingerType = static_cast<uint8_t>(ClassifySkin(image, mask, p));
  t.areaBlocks = static_cast<uint16_t>(r.analysis.foregroundBlocks);
  FillCoarseMask(refined, t);
  FillOrientationField(orientation, ridges.period, refined, p, t);
  t.signature = ComputeSignature(BuildEdgeTable(t.minutiae, p));
  r.usable = r.analysis.foregroundBlocks >= p.minFingerBlocks &&
             static_cast<int>(t.minutiae.size()) >= p.minMinutiae;
  return r;
}

}  // namespace vek
