// The extraction pipeline. Pure, any thread.
#include "extractor.h"

#include "edge_table.h"
#include "minutiae_detection.h"
#include "minutiae_filter.h"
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

}  // namespace

ExtractionResult ExtractFeatures(const GreyImage& image, const Parameters& p) {
  ExtractionResult r;
  r.analysis = AnalyseImage(image, p);
  const BlockMask& mask = r.analysis.mask;
  if (r.analysis.foregroundBlocks == 0) return r;

  // The field of the grey levels steers a draft filtering; measured again on the draft's
  // response, where pores, scars and noise are gone, the field needs little averaging and keeps
  // the turn of the ridges near cores and deltas.
  const Grid<BlockOrientation> greyOrientation =
      ComputeBlockOrientation(r.analysis.moments, p.orientationSmoothRadius, &mask);
  const RidgeResponse draft = DraftRidgeResponse(
      image, ComputePixelOrientation(greyOrientation, p, image.width, image.height, &mask), mask, p);
  const Grid<BlockOrientation> orientation = ComputeBlockOrientation(
      ComputeResponseMoments(draft.response, mask, p), p.refinedOrientationRadius, &mask);
  const Grid<uint8_t> pixelOrientation =
      ComputePixelOrientation(orientation, p, image.width, image.height, &mask);
  const RidgeResponse ridges = EnhanceRidges(image, pixelOrientation, mask, p);
  const BinaryImage foreground = ExpandMask(mask, p, image.width, image.height);
  const BinaryImage skeleton = PruneSkeleton(ThinRidges(CleanRidges(ridges.ridges, foreground, p)), p);
  const std::vector<MinutiaCandidate> candidates =
      DetectMinutiae(skeleton, foreground, orientation, pixelOrientation, p);

  FingerprintTemplate& t = r.features;
  t.minutiae = FilterMinutiae(candidates, foreground, p);
  t.quality = ImageQuality(mask, r.analysis.localOrientation);
  t.fingerType = static_cast<uint8_t>(ClassifySkin(image, mask, p));
  t.areaBlocks = static_cast<uint16_t>(r.analysis.foregroundBlocks);
  FillCoarseMask(mask, t);
  t.signature = ComputeSignature(BuildEdgeTable(t.minutiae, p));
  r.usable = r.analysis.foregroundBlocks >= p.minFingerBlocks &&
             static_cast<int>(t.minutiae.size()) >= p.minMinutiae;
  return r;
}

}  // namespace vek
