// 1:N search: every valid stored template is ranked by its pose votes and root support
// (pose_votes.h, on its prepared form, from the process-wide prepared gallery where it is there), the
// best by either are screened by a comparison limited to a few roots, the best-screened are compared
// in full, and the best full score wins. The stored template is the comparison's first template and
// the probe the second, as in Match2Fp(stored, probe), so the answer is the one an exhaustive
// Match2Fp search gives whenever the votes keep that template and the screen ranks it among the
// best. All three phases are spread over threads (parallel_work.h); the answer does not depend on
// how many. Caller's thread plus the workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "parameters.h"
#include "prepared_gallery.h"
#include "vek_algorithm.h"

namespace vek {

struct SearchResult {
  int score = 0;   // best full-comparison score, 0 when nothing valid was compared
  int index = -1;  // the best candidate scoring at least the threshold, or -1
};

// What a search keeps between calls: the prepared gallery and the number of threads it may use.
class SearchState {
 public:
  static constexpr int32_t kMaxThreads = VEK_SEARCH_MAX_THREADS;

  PreparedGallery& Gallery() { return gallery_; }
  // 1 .. kMaxThreads; anything else: one per processor (up to kMaxThreads).
  void SetThreads(int32_t threads);
  int Threads() const;

 private:
  PreparedGallery gallery_;
  std::atomic<int32_t> threads_{0};  // 0: one per processor
};

// The process's search state: lives from load to unload of the library.
SearchState& ProcessSearchState();

SearchResult SearchGallery(const uint8_t* probe, const uint8_t* gallery, int count, int threshold,
                           const Parameters& p, SearchState& state);

}  // namespace vek
