// Finger presence from the foreground mask, the extraction result and plate statistics. Pure, any thread.
#include "finger_presence.h"

#include "extractor.h"

namespace vek {

FingerVerdict AssessFinger(const GreyImage& image, const Parameters& p) {
  const ExtractionResult r = ExtractFeatures(image, p);
  const ImageAnalysis& a = r.analysis;
  if (a.foregroundBlocks >= p.minFingerBlocks) {
    return r.usable && r.features.quality >= p.lowQuality ? FingerVerdict::kUsable : FingerVerdict::kLowQuality;
  }
  int contrasted = 0;
  int64_t meanSum = 0;
  for (size_t i = 0; i < a.stats.cells.size(); ++i) {
    meanSum += a.stats.cells[i].mean;
    contrasted += a.stats.cells[i].contrast >= 2 * p.minBlockContrast ? 1 : 0;
  }
  const int64_t mean = meanSum / static_cast<int64_t>(a.stats.cells.size());
  if (contrasted >= p.minFingerBlocks) return FingerVerdict::kNoRidges;
  if (mean < p.darkPlateMean) return FingerVerdict::kDarkPlate;
  if (a.foregroundBlocks > 0) return FingerVerdict::kTooSmall;
  return FingerVerdict::kEmptyPlate;
}

}  // namespace vek
