// Stage group: image analysis shared by extraction, presence, skin type and cutting. Pure, any thread.
#include "image_analysis.h"

#include <cstring>

namespace vek {

GreyImage ImageFromBytes(const uint8_t* bytes) {
  GreyImage image(kImageWidth, kImageHeight);
  std::memcpy(image.cells.data(), bytes, kImagePixels);
  return image;
}

ImageAnalysis AnalyseImage(const GreyImage& image, const Parameters& p) {
  ImageAnalysis a;
  a.stats = ComputeBlockStatistics(image, p);
  a.moments = ComputeGradientMoments(image, p);
  a.localOrientation = ComputeBlockOrientation(a.moments, 1, nullptr);
  a.mask = SegmentForeground(image, a.stats, a.localOrientation, p);
  a.foregroundBlocks = CountForeground(a.mask);
  return a;
}

uint8_t ImageQuality(const BlockMask& mask, const Grid<BlockOrientation>& orientation) {
  int64_t coherence = 0;
  int blocks = 0;
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    if (!mask.cells[i]) continue;
    coherence += orientation.cells[i].coherence;
    ++blocks;
  }
  if (blocks == 0) return 0;
  // Coherence carries the clarity; an area under a third of the plate scales it down.
  const int64_t full = static_cast<int64_t>(mask.cells.size()) / 3;
  const int64_t areaFactor = blocks >= full ? 1000 : blocks * 1000 / full;
  int64_t q = coherence / blocks * areaFactor / 10000;
  return static_cast<uint8_t>(q > 100 ? 100 : q);
}

}  // namespace vek
