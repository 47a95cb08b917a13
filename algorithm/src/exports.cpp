// The library's C functions: argument checks and translation between raw buffers and the
// pipeline. Every body runs through Guarded: no exception leaves it (allocation failure is the only
// one possible: it gives the function's failure value), and it computes under fixed floating-point
// modes whatever the caller has set, handing the caller's modes back unchanged. Caller's thread.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "extractor.h"
#include "finger_presence.h"
#include "floating_point_guard.h"
#include "foreground_cut.h"
#include "image_analysis.h"
#include "matcher.h"
#include "search.h"
#include "skin_condition.h"
#include "standard_records.h"
#include "template_codec.h"
#include "template_merge.h"
#include "vek_algorithm.h"

namespace {

// The body of every export: defined floating-point modes, and no exception out.
template <typename F>
int32_t Guarded(int32_t onFailure, F&& body) {
  const vek::DefinedFloatingPointModes modes;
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

namespace {

// The comparison both Match2Fp and Match2FpPairs make: one preparation, one call, so their scores
// cannot differ. `pairs` (may be null) receives the pairs of the alignment the score comes from.
int32_t CompareTemplateBytes(const uint8_t* templateA, const uint8_t* templateB,
                             std::vector<vek::MinutiaPair>* pairs) {
  vek::PreparedTemplate a, b;
  if (!vek::PrepareTemplate(templateA, true, a, vek::kParameters) ||
      !vek::PrepareTemplate(templateB, false, b, vek::kParameters)) {
    return 0;
  }
  vek::MatchScratch scratch;
  return vek::CompareTemplates(a, b, scratch, vek::kParameters, nullptr, nullptr, pairs);
}

}  // namespace

int32_t VEK_CALL Match2Fp(uint8_t* templateA, uint8_t* templateB) {
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Guarded(0, [&] { return CompareTemplateBytes(templateA, templateB, nullptr); });
}

int32_t VEK_CALL QuickSort(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                           int32_t* bestIndex) {
  if (bestIndex != nullptr) *bestIndex = -1;
  return Guarded(0, [&] {
    const vek::SearchResult r =
        vek::SearchGallery(probe, gallery, count, threshold, vek::kParameters, vek::ProcessSearchState());
    if (bestIndex != nullptr) *bestIndex = r.index;
    return r.score;
  });
}

int32_t VEK_CALL SetSearchSettings(int32_t cacheMegabytes, int32_t threads) {
  return Guarded(0, [&] {
    vek::SearchState& state = vek::ProcessSearchState();
    state.Gallery().SetCapacityMegabytes(cacheMegabytes);
    state.SetThreads(threads);
    return 1;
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

// Match2Fp's comparison, asked for the pairs of the alignment that gives the score.
int32_t VEK_CALL Match2FpPairs(uint8_t* templateA, uint8_t* templateB, VekMinutiaPair* pairs,
                               int32_t* pairCount) {
  const int32_t room = pairCount == nullptr || pairs == nullptr || *pairCount < 0 ? 0 : *pairCount;
  if (pairCount != nullptr) *pairCount = 0;
  if (templateA == nullptr || templateB == nullptr) return 0;
  return Guarded(0, [&] {
    std::vector<vek::MinutiaPair> found;
    const int32_t score = CompareTemplateBytes(templateA, templateB, pairCount != nullptr ? &found : nullptr);
    const size_t written =
        found.size() < static_cast<size_t>(room) ? found.size() : static_cast<size_t>(room);
    for (size_t k = 0; k < written; ++k) pairs[k] = {found[k].probe, found[k].candidate};
    if (pairCount != nullptr) *pairCount = static_cast<int32_t>(found.size());
    return score;
  });
}

}  // extern "C"

namespace {

// A template as a standard record: written whole into the caller's buffer, or not at all.
int32_t WriteStandardRecord(const uint8_t* featureTemplate, uint8_t* record, int32_t capacity,
                            vek::RecordFormat format) {
  if (featureTemplate == nullptr || record == nullptr || capacity < 0) {
    return static_cast<int32_t>(vek::RecordStatus::kNullArgument);
  }
  return Guarded(static_cast<int32_t>(vek::RecordStatus::kNoMemory), [&] {
    vek::FingerprintTemplate t;
    if (!vek::DecodeTemplate(featureTemplate, t))
      return static_cast<int32_t>(vek::RecordStatus::kInvalidTemplate);
    const std::vector<uint8_t> bytes = vek::RecordOfTemplate(t, format);
    if (bytes.size() > static_cast<size_t>(capacity)) return static_cast<int32_t>(vek::RecordStatus::kNoRoom);
    std::memcpy(record, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
  });
}

// One view of a standard record as a template: written only when the whole record checks out.
int32_t ReadStandardRecord(const uint8_t* record, int32_t size, int32_t view, uint8_t* featureTemplate,
                           vek::RecordFormat format) {
  if (record == nullptr || featureTemplate == nullptr || size < 0 || view < 0) {
    return static_cast<int32_t>(vek::RecordStatus::kNullArgument);
  }
  return Guarded(static_cast<int32_t>(vek::RecordStatus::kNoMemory), [&] {
    vek::RecordHeader header;
    vek::FingerView found;
    vek::FingerprintTemplate t;
    vek::RecordStatus s =
        vek::ReadRecord(record, static_cast<size_t>(size), format, static_cast<size_t>(view), header, found);
    if (s == vek::RecordStatus::kOk) s = vek::TemplateOfView(header, found, format, t);
    if (s != vek::RecordStatus::kOk) return static_cast<int32_t>(s);
    const auto bytes = vek::EncodeTemplate(t);
    std::memcpy(featureTemplate, bytes.data(), bytes.size());
    return static_cast<int32_t>(t.minutiae.size());
  });
}

}  // namespace

extern "C" {

int32_t VEK_CALL TemplateToIsoRecord(uint8_t* featureTemplate, uint8_t* record, int32_t capacity) {
  return WriteStandardRecord(featureTemplate, record, capacity, vek::RecordFormat::kIso);
}

int32_t VEK_CALL TemplateToAnsiRecord(uint8_t* featureTemplate, uint8_t* record, int32_t capacity) {
  return WriteStandardRecord(featureTemplate, record, capacity, vek::RecordFormat::kAnsi);
}

int32_t VEK_CALL IsoRecordToTemplate(uint8_t* record, int32_t size, int32_t view, uint8_t* featureTemplate) {
  return ReadStandardRecord(record, size, view, featureTemplate, vek::RecordFormat::kIso);
}

int32_t VEK_CALL AnsiRecordToTemplate(uint8_t* record, int32_t size, int32_t view, uint8_t* featureTemplate) {
  return ReadStandardRecord(record, size, view, featureTemplate, vek::RecordFormat::kAnsi);
}

}  // extern "C"

extern "C" {

// Several templates of one finger into one: all must be valid, and each must match the one the
// others agree with best; the merged template is written only when the merge succeeds.
int32_t VEK_CALL MergeTemplates(uint8_t* templates, int32_t count, uint8_t* mergedTemplate,
                                int32_t* refused) {
  if (refused != nullptr) *refused = -1;
  if (templates == nullptr || mergedTemplate == nullptr) return VEK_MERGE_NULL_ARGUMENT;
  if (count < 2 || count > VEK_MERGE_MAX_TEMPLATES) return VEK_MERGE_BAD_COUNT;
  return Guarded(VEK_MERGE_NO_MEMORY, [&] {
    std::vector<vek::FingerprintTemplate> impressions(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      if (!vek::DecodeTemplate(templates + static_cast<size_t>(i) * VEK_TEMPLATE_SIZE, impressions[i])) {
        if (refused != nullptr) *refused = i;
        return VEK_MERGE_INVALID_TEMPLATE;
      }
    }
    const vek::MergeResult r = vek::MergeImpressions(impressions, vek::kParameters);
    if (r.status != vek::MergeStatus::kOk) {
      if (refused != nullptr) *refused = r.refused;
      return VEK_MERGE_NO_MATCH;
    }
    const auto bytes = vek::EncodeTemplate(r.merged);
    std::memcpy(mergedTemplate, bytes.data(), bytes.size());
    return static_cast<int32_t>(r.merged.minutiae.size());
  });
}

}  // extern "C"
