// 1:N search: screen of every candidate, full comparison of the best-screened. The caller's thread
// runs the search and takes a share of each phase; pool or worker threads take the rest
// (parallel_work.h), each writing only its own candidates' scores.
#include "search.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "matcher.h"
#include "parallel_work.h"
#include "template_codec.h"

namespace vek {
namespace {

SearchState theSearchState;

constexpr int kScreenChunk = 32;           // candidates a thread takes at a time
constexpr int kCandidatesPerThread = 256;  // fewer per thread are not worth a thread
constexpr int32_t kInvalid = -1;           // screen score of a template that is not valid

// The screen of every candidate, shared by the threads of one search.
struct ScreenJob {
  const uint8_t* gallery = nullptr;
  int count = 0;
  const PreparedTemplate* probe = nullptr;
  Parameters screen;
  const Parameters* full = nullptr;
  PreparedGallery* cache = nullptr;
  uint32_t stamp = 0;
  std::atomic<int> next{0};
  std::vector<int32_t> scores;  // per candidate, kInvalid when skipped
  // What the threads prepared that the cache had room for; added once the screen is done.
  ReadWriteLock addedLock;
  std::vector<std::vector<uint8_t>> added;
  size_t reserved = 0;
};

void Screen(void* context) {
  ScreenJob& job = *static_cast<ScreenJob*>(context);
  MatchScratch scratch;
  PreparedTemplate candidate;
  std::vector<std::vector<uint8_t>> added;
  size_t reserved = 0;
  // Hand over what this thread prepared even when a later comparison throws: its room is reserved.
  struct HandOver {
    ScreenJob& job;
    std::vector<std::vector<uint8_t>>& added;
    size_t& reserved;
    ~HandOver() {
      ExclusiveHold hold(job.addedLock);
      job.reserved += reserved;
      for (auto& a : added) {
        try {
          job.added.push_back(std::move(a));
        } catch (...) {  // no memory to list it: it is simply not cached
        }
      }
    }
  } handOver{job, added, reserved};
  for (int first = job.next.fetch_add(kScreenChunk); first < job.count;
       first = job.next.fetch_add(kScreenChunk)) {
    const int last = std::min(job.count, first + kScreenChunk);
    for (int i = first; i < last; ++i) {
      const uint8_t* t = job.gallery + static_cast<size_t>(i) * kTemplateSize;
      if (const uint8_t* packed = job.cache->Find(t, job.stamp)) {
        UnpackPrepared(packed, candidate);
      } else if (!PrepareTemplate(t, true, candidate, *job.full)) {
        job.scores[i] = kInvalid;
        continue;
      } else if (const size_t cost = job.cache->Reserve(PackedSize(candidate))) {  // packed only when it fits
        reserved += cost;
        added.push_back(PackPrepared(t, candidate));
      }
      job.scores[i] = CompareTemplates(candidate, *job.probe, scratch, job.screen);
    }
  }
}

// The full comparisons of the best-screened candidates.
struct FullJob {
  const uint8_t* gallery = nullptr;
  const PreparedTemplate* probe = nullptr;
  const Parameters* full = nullptr;
  std::vector<int> candidates;
  std::vector<int32_t> scores;
  std::atomic<int> next{0};
};

void CompareInFull(void* context) {
  FullJob& job = *static_cast<FullJob*>(context);
  MatchScratch scratch;
  PreparedTemplate candidate;
  const int n = static_cast<int>(job.candidates.size());
  for (int k = job.next.fetch_add(1); k < n; k = job.next.fetch_add(1)) {
    const uint8_t* t = job.gallery + static_cast<size_t>(job.candidates[k]) * kTemplateSize;
    job.scores[k] = PrepareTemplate(t, true, candidate, *job.full)
                        ? CompareTemplates(candidate, *job.probe, scratch, *job.full)
                        : 0;
  }
}

int ThreadsFor(int work, int perThread, int allowed) {
  return std::max(1, std::min(allowed, (work + perThread - 1) / perThread));
}

}  // namespace

void SearchState::SetThreads(int32_t threads) {
  threads_.store(threads >= 1 && threads <= kMaxThreads ? threads : 0, std::memory_order_relaxed);
}

int SearchState::Threads() const {
  const int32_t t = threads_.load(std::memory_order_relaxed);
  return t > 0 ? t : std::min<int>(kMaxThreads, ProcessorCount());
}

SearchState& ProcessSearchState() { return theSearchState; }

SearchResult SearchGallery(const uint8_t* probe, const uint8_t* gallery, int count, int threshold,
                           const Parameters& p, SearchState& state) {
  SearchResult result;
  PreparedTemplate prepared;
  if (probe == nullptr || gallery == nullptr || count <= 0 || !PrepareTemplate(probe, false, prepared, p)) {
    return result;
  }
  const int threads = state.Threads();

  // Screen every candidate under the cache's shared lock; add what was prepared afterwards.
  ScreenJob screen;
  screen.gallery = gallery;
  screen.count = count;
  screen.probe = &prepared;
  screen.screen = p;
  screen.screen.maxRoots = p.searchScreenRoots;
  screen.screen.correctedAlignments =
      0;  // the screen ranks by rigid evidence: the correction is for the full comparisons
  screen.full = &p;
  screen.cache = &state.Gallery();
  screen.scores.assign(static_cast<size_t>(count), kInvalid);
  screen.stamp = screen.cache->Begin();
  bool screened;
  {
    SharedHold hold(screen.cache->Lock());
    screened = RunInParallel(ThreadsFor(count, kCandidatesPerThread, threads), Screen, &screen);
  }
  screen.cache->Finish(screen.added, screen.reserved, screen.stamp);
  if (!screened) throw std::runtime_error("search worker failed");

  // The best-screened, ties by the lower index: screen score in the high half, complemented index
  // below, so that one descending order gives them first.
  std::vector<uint64_t> ranked;
  ranked.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (screen.scores[i] != kInvalid)
      ranked.push_back(static_cast<uint64_t>(screen.scores[i]) << 32 |
                       (0xFFFFFFFFu - static_cast<uint32_t>(i)));
  }
  const size_t full =
      std::min(ranked.size(), static_cast<size_t>(p.searchMinFullComparisons) +
                                  static_cast<size_t>(count) * p.searchFullComparisonsPerMille / 1000);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(full), ranked.end(),
                    std::greater<>());
  FullJob compare;
  compare.gallery = gallery;
  compare.probe = &prepared;
  compare.full = &p;
  for (size_t k = 0; k < full; ++k)
    compare.candidates.push_back(static_cast<int>(0xFFFFFFFFu - static_cast<uint32_t>(ranked[k])));
  compare.scores.assign(full, 0);
  if (!RunInParallel(ThreadsFor(static_cast<int>(full), 4, threads), CompareInFull, &compare))
    throw std::runtime_error("search worker failed");

  int bestIndex = -1;
  for (size_t k = 0; k < full; ++k) {
    const int i = compare.candidates[k], score = compare.scores[k];
    if (bestIndex < 0 || score > result.score || (score == result.score && i < bestIndex)) {
      result.score = score;
      bestIndex = i;
    }
  }
  result.index = bestIndex >= 0 && result.score >= threshold ? bestIndex : -1;
  return result;
}

}  // namespace vek
