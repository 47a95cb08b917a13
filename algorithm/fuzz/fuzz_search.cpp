// libFuzzer target: QuickSort over a gallery of damaged templates. The input is cut into 512-byte
// templates (the last one padded with zeros); the first is the probe, the others the gallery, and
// all but every fourth get a valid checksum so that most reach the comparison. A gallery this small
// is compared in full, so the answer must be exhaustive Match2Fp(stored, probe)'s: the best score and
// the first valid index with it. Searched twice (the second time from the prepared gallery, kept
// small so that inputs crowd each other out) on one thread and on two: the answers must not change.
// Then once more with the pose votes in front: a valid answer, scored as Match2Fp scores it.
// Single-threaded apart from the search's own workers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fingerprint_template.h"
#include "parameters.h"
#include "search.h"
#include "template_codec.h"
#include "vek_algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t count = (size + VEK_TEMPLATE_SIZE - 1) / VEK_TEMPLATE_SIZE;
  if (count < 2 || count > 33) return 0;
  std::vector<uint8_t> t(count * VEK_TEMPLATE_SIZE, 0);
  std::memcpy(t.data(), data, size);
  for (size_t i = 0; i < count; ++i) {
    if (i % 4 == 3) continue;
    uint8_t* b = &t[i * VEK_TEMPLATE_SIZE];
    const uint32_t crc = vek::Crc32(b + 8, VEK_TEMPLATE_SIZE - 8);
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
  uint8_t* probe = t.data();
  uint8_t* gallery = probe + VEK_TEMPLATE_SIZE;
  const int32_t n = static_cast<int32_t>(count - 1);
  vek::FingerprintTemplate decoded;
  int32_t bestScore = 0, bestIndex = -1;
  if (vek::DecodeTemplate(probe, decoded)) {
    for (int32_t i = 0; i < n; ++i) {
      if (!vek::DecodeTemplate(gallery + static_cast<size_t>(i) * VEK_TEMPLATE_SIZE, decoded)) continue;
      const int32_t s = Match2Fp(gallery + static_cast<size_t>(i) * VEK_TEMPLATE_SIZE, probe);
      if (bestIndex < 0 || s > bestScore) bestScore = s, bestIndex = i;
    }
  }
  for (int32_t threads : {1, 2}) {
    SetSearchSettings(1, threads);
    for (int pass = 0; pass < 2; ++pass) {
      int32_t best = -7;
      const int32_t s = QuickSort(probe, gallery, n, 0, &best);
      if (s != bestScore || best != bestIndex) __builtin_trap();
    }
  }
  // With the pose votes in front (their minimums lowered so that a gallery this small takes them),
  // the answer is a valid template with its own Match2Fp score, never above the exhaustive best.
  vek::Parameters p = vek::kParameters;
  p.searchPoseMinimumKept = 2;
  p.searchSupportMinimumKept = 1;
  if (n > 3) {
    const vek::SearchResult r = vek::SearchGallery(probe, gallery, n, 0, p, vek::ProcessSearchState());
    if (bestIndex < 0) {
      if (r.index != -1 || r.score != 0) __builtin_trap();
    } else {
      uint8_t* chosen = gallery + static_cast<size_t>(r.index < 0 ? 0 : r.index) * VEK_TEMPLATE_SIZE;
      if (r.index < 0 || r.index >= n || !vek::DecodeTemplate(chosen, decoded) || r.score > bestScore ||
          r.score != Match2Fp(chosen, probe)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
