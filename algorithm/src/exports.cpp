// The library's eight C functions: argument checks and translation between raw buffers and the
// pipeline. No exception leaves them (allocation failure is the only one possible: it gives the
// function's failure value). Caller's thread.
#include <cstring>
#include <new>
#include <vector>

#include "extractor.h"
#include "finger_presence.h"
#include "foreground_cut.h"
#include "image_analysis.h"
#include "matcher.h"
#include "search.h"
#include "skin_condition.h"
#include "template_codec.h"
#include "vek_algorithm.h"

namespace {

template <typename F>
int32_t Guarded(int32_t onFailure, F&& body) {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

extern "C" {

int32_t VEK_CALL IsValidFinger(uint8_t* image) {
  if (image == nullptr) return VEK_FINGER_NO_IMAGE;
  return Guarded(VEK_FINGER_NO_IMAGE, [&] {
    return static_cast<int32_t>(vek::AssessFinger(vek::ImageFromBytes(image), vek::kParameters));
  });
}

int32_t VEK_CALL FingerImageType(uint8_t* image) {
  if (image == nullptr) return VEK_SKIN_NORMAL;
  return Guarded(VEK_SKIN_NORMAL, [&] {
    const vek::GreyImage grey = vek::ImageFromBytes(image);
    return static_cast<int32_t>(
        vek::ClassifySkin(grey, vek::SkinMask(grey, vek::kParameters), vek::kParameters));
  });
}

int32_t VEK_CALL GenChar(uint8_t* image, uint8_t* featureTemplate) {
  if (image == nullptr || featureTemplate == nullptr) return 0;
  return Guarded(0, [&] {
    const vek::ExtractionResult r = vek::ExtractFeatures(vek::ImageFromBytes(image), vek::kParameters);
    if (!r.usable) return 0;
    const auto bytes = vek::EncodeTemplate(r.features);
    std::memcpy(featureTemplate, bytes.data(), bytes.size());
    return static_cast<int32_t>(r.features.minutiae.size());
  });
}

int32_t VEK_CALL Match2Fp(uint8_t* templateA, uint8_t* templateB) {
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Guarded(0, [&] {
    vek::PreparedTemplate a, b;
    if (!vek::PrepareTemplate(templateA, true, a, vek::kParameters) ||
        !vek::PrepareTemplate(templateB, false, b, vek::kParameters)) {
      return 0;
    }
    vek::MatchScratch scratch;
    return vek::CompareTemplates(a, b, scratch, vek::kParameters);
  });
}

int32_t VEK_CALL QuickSort(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                           int32_t* bestIndex) {
  if (bestIndex != nullptr) *bestIndex = -1;
  return Guarded(0, [&] {
    const vek::SearchResult r = vek::SearchGallery(probe, gallery, count, threshold, vek::kParameters);
    if (bestIndex != nullptr) *bestIndex = r.index;
    return r.score;
  });
}

int32_t VEK_CALL CutRudimental(const char* path) {
  return Guarded(0, [&] { return vek::CutBackgroundInFile(path, vek::kParameters); });
}

int32_t VEK_CALL CutRudimental_NoUpdataFile(uint8_t* image) {
  if (image == nullptr) return 0;
  return Guarded(0, [&] {
    vek::GreyImage grey = vek::ImageFromBytes(image);
    const int area = vek::CutBackground(grey, vek::kParameters);
    if (area > 0) std::memcpy(image, grey.cells.data(), vek::kImagePixels);
    return area;
  });
}

// Match2Fp's comparison, asked for the pairs of the alignment that gives the score: the same
// preparation and the same call, so the score cannot differ from Match2Fp's.
int32_t VEK_CALL Match2FpPairs(uint8_t* templateA, uint8_t* templateB, VekMinutiaPair* pairs,
                               int32_t* pairCount) {
  const int32_t room = pairCount == nullptr || pairs == nullptr || *pairCount < 0 ? 0 : *pairCount;
  if (pairCount != nullptr) *pairCount = 0;
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Guarded(0, [&] {
    vek::PreparedTemplate a, b;
    if (!vek::PrepareTemplate(templateA, true, a, vek::kParameters) ||
        !vek::PrepareTemplate(templateB, false, b, vek::kParameters)) {
      return 0;
    }
    vek::MatchScratch scratch;
    std::vector<vek::MinutiaPair> found;
    const int32_t score = vek::CompareTemplates(a, b, scratch, vek::kParameters, nullptr, nullptr,
                                                pairCount != nullptr ? &found : nullptr);
    const size_t written = found.size() < static_cast<size_t>(room) ? found.size() : static_cast<size_t>(room);
    for (size_t k = 0; k < written; ++k) pairs[k] = {found[k].probe, found[k].candidate};
    if (pairCount != nullptr) *pairCount = static_cast<int32_t>(found.size());
    return score;
  });
}

}  // extern "C"
