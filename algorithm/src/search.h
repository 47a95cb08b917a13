// 1:N search: the prefilter ranks every stored template by signature, the full comparison runs on
// the best-ranked few. Pure, any thread.
#pragma once

#include <cstdint>

#include "parameters.h"

namespace vek {

struct SearchResult {
  int score = 0;   // best full-comparison score, 0 when nothing valid was compared
  int index = -1;  // the best candidate scoring at least the threshold, or -1
};

SearchResult SearchGallery(const uint8_t* probe, const uint8_t* gallery, int count, int threshold,
                           const Parameters& p);

}  // namespace vek
