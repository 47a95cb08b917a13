// 1:N search: pose votes of every candidate, a comparison screen of the best-voted (by pose or by
// root support), full comparison of the best-screened. The caller's thread and pool or worker
// threads (parallel_work.h) run the three phases together, each thread writing only its own
// candidates' results; the thread that completes a phase runs the selection for the next.
#include "search.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <vector>

#include "matcher.h"
#include "parallel_work.h"
#include "pose_votes.h"
#include "template_codec.h"

namespace vek {
namespace {

SearchState theSearchState;

constexpr int kChunk = 32;  // candidates a thread takes at a time
// Fewer per thread are not worth a thread: for the pose votes (about 2 us each).
constexpr int kVotesPerThread = 256;

enum Phase : int { kVoting, kScreening, kComparing, kDone };

// One phase's work items, taken kChunk (or one) at a time, and how many are done.
struct Items {
  int count = 0;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
};

// One search's candidates and what each phase found of them, shared by the threads of the search.
struct SearchJob {
  const uint8_t* gallery = nullptr;
  int count = 0;
  const PreparedTemplate* probe = nullptr;  // with its shape table
  Parameters screen;                        // the comparison screen's: few roots, no correction
  const Parameters* full = nullptr;
  PreparedGallery* cache = nullptr;
  uint32_t stamp = 0;
  bool voted = false;                    // whether the pose votes run (false: a gallery too small for them)
  size_t poseKept = 0, supportKept = 0;  // how many the votes pass on by pose and by support
  size_t compared = 0;                   // how many of the best-screened are compared in full
  std::atomic<int> phase{kVoting};
  std::atomic<bool> failed{false};  // a thread's share threw: the others stop waiting
  // Per candidate: its packed form for this search (from the cache, or prepared by this search and
  // reserved a place in it), or null; and its pose rank key (vote << 32 | complemented index, so
  // one descending order gives the best first and ties by the lower index), 0 when not valid.
  std::vector<const uint8_t*> packed;
  std::vector<uint64_t> poses, supports;  // and its support rank key alike
  Items votes;
  // The candidates the comparison screen takes, and their screen rank keys (score << 32 |
  // complemented index; 0 when not valid).
  std::vector<int> screened;
  std::vector<uint64_t> screens;
  Items screenings;
  // The best-screened, and their full scores.
  std::vector<int> candidates;
  std::vector<int32_t> scores;
  Items comparisons;
  // What the threads prepared that the cache had room for, a place for each thread's (its packed
  // forms stay where they are until the search is done: other threads may be reading them), and the
  // room reserved for them; added to the cache once the search is done.
  std::vector<std::vector<std::vector<uint8_t>>> added;
  std::atomic<size_t> places{0};
  std::atomic<size_t> reserved{0};
};

uint64_t RankKey(uint32_t value, int index) {
  return static_cast<uint64_t>(value) << 32 | (0xFFFFFFFFu - static_cast<uint32_t>(index));
}
int IndexOf(uint64_t key) { return static_cast<int>(0xFFFFFFFFu - static_cast<uint32_t>(key)); }

// One thread's share of the search: what it prepared that the cache has room for, handed over to
// the job when the thread is done, even when a comparison throws (its room is reserved). Handing
// over moves no packed form and allocates nothing: the job has a place for every thread.
struct Preparer {
  SearchJob& job;
  std::vector<std::vector<uint8_t>> added;
  size_t reserved = 0;
  std::vector<uint8_t> spare;  // the packed form of a candidate the cache has no room for

  explicit Preparer(SearchJob& j) : job(j) {}
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;
  ~Preparer() {
    job.reserved.fetch_add(reserved, std::memory_order_relaxed);
    job.added[job.places.fetch_add(1, std::memory_order_relaxed)].swap(added);
  }

  // The packed form of candidate `t`, prepared (and kept for the cache when it has room) unless the
  // cache holds it; `kept` tells whether it stays valid for the rest of the search. Null when the
  // template is not valid.
  const uint8_t* Packed(const uint8_t* t, PreparedTemplate& scratch, bool& kept) {
    kept = true;
    if (const uint8_t* p = job.cache->Find(t, job.stamp)) return p;
    if (!PrepareTemplate(t, false, scratch, *job.full)) return nullptr;
    if (const size_t cost = job.cache->Reserve(PackedSize(scratch))) {  // packed only when it fits
      reserved += cost;
      added.push_back(PackPrepared(t, scratch));
      return added.back().data();  // the buffer stays where it is when the vector moves
    }
    kept = false;
    PackPreparedInto(t, scratch, spare);
    return spare.data();
  }
};

// The best `keep` of the rank keys (0: not valid, never kept), in no particular order: keys are
// distinct (each holds its index), so which they are does not depend on the order they came in.
std::vector<uint64_t> Best(const std::vector<uint64_t>& keys, size_t keep) {
  std::vector<uint64_t> valid;
  valid.reserve(keys.size());
  for (const uint64_t k : keys) {
    if (k != 0) valid.push_back(k);
  }
  if (keep < valid.size()) {
    std::nth_element(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(keep), valid.end(),
                     std::greater<>());
    valid.resize(keep);
  }
  return valid;
}

// The steps between the phases, run by the thread that completes the phase before.
void SelectForComparison(SearchJob& job) {
  for (const uint64_t key : Best(job.screens, job.compared)) job.candidates.push_back(IndexOf(key));
  job.scores.assign(job.candidates.size(), 0);
  job.comparisons.count = static_cast<int>(job.candidates.size());
  job.phase.store(job.candidates.empty() ? kDone : kComparing, std::memory_order_release);
}

void SelectForScreen(SearchJob& job) {
  // The best by either evidence, in gallery order (the cache's memory in order).
  std::vector<uint8_t> kept(static_cast<size_t>(job.count), 0);
  for (const uint64_t key : Best(job.poses, job.poseKept)) kept[static_cast<size_t>(IndexOf(key))] = 1;
  for (const uint64_t key : Best(job.supports, job.supportKept)) kept[static_cast<size_t>(IndexOf(key))] = 1;
  for (int i = 0; i < job.count; ++i) {
    if (kept[static_cast<size_t>(i)]) job.screened.push_back(i);
  }
  job.screens.assign(job.screened.size(), 0);
  job.screenings.count = static_cast<int>(job.screened.size());
  if (job.screened.empty()) {
    SelectForComparison(job);
  } else {
    job.phase.store(kScreening, std::memory_order_release);
  }
}

// Runs `work(first, last)` on chunks of `items` until none is left; the thread that completes the
// last chunk runs `then`.
template <typename Work, typename Then>
void Share(Items& items, int chunk, Work&& work, Then&& then) {
  for (int first = items.next.fetch_add(chunk); first < items.count; first = items.next.fetch_add(chunk)) {
    const int last = std::min(items.count, first + chunk);
    work(first, last);
    if (items.done.fetch_add(last - first) + (last - first) == items.count) then();
  }
}

// Waits until the search reaches `phase` (or a thread failed: false), giving up the processor.
bool WaitFor(const SearchJob& job, int phase) {
  while (job.phase.load(std::memory_order_acquire) < phase) {
    if (job.failed.load(std::memory_order_relaxed)) return false;
    GiveUpProcessor();
  }
  return true;
}

// What every thread of a search runs: its share of each phase in turn. A thread that comes when a
// phase's work is all taken waits for the phase after it; one that comes when all is done leaves.
void RunSearch(void* context) {
  SearchJob& job = *static_cast<SearchJob*>(context);
  try {
    Preparer preparer(job);
    PreparedTemplate candidate;
    if (job.phase.load(std::memory_order_acquire) == kVoting) {
      PoseScratch scratch;
      std::vector<Minutia> minutiae;
      std::vector<uint16_t> first;
      Share(
          job.votes, kChunk,
          [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
              bool kept = false;
              const uint8_t* packed =
                  preparer.Packed(job.gallery + static_cast<size_t>(i) * kTemplateSize, candidate, kept);
              if (packed == nullptr) continue;  // poses[i] stays 0: not valid
              const PoseEvidence vote = PoseVote(job.probe->shapes, job.probe->features.minutiae,
                                                 PoseViewOf(packed, minutiae, first), scratch, *job.full);
              job.poses[i] = RankKey(vote.pose + 1, i);  // + 1: a valid candidate without votes still ranks
              job.supports[i] = RankKey(vote.support + 1, i);
              if (kept) job.packed[i] = packed;
            }
          },
          [&] { SelectForScreen(job); });
    }
    if (!WaitFor(job, kScreening)) return;
    {
      // The comparison screen: only a score above this thread's `compared`-th best so far can be
      // among the search's best, so the comparison need not finish the alignments that cannot.
      MatchScratch scratch;
      std::priority_queue<int, std::vector<int>, std::greater<>> best;  // lowest on top
      Share(
          job.screenings, kChunk,
          [&](int begin, int end) {
            for (int k = begin; k < end; ++k) {
              const int i = job.screened[static_cast<size_t>(k)];
              const uint8_t* t = job.gallery + static_cast<size_t>(i) * kTemplateSize;
              if (job.voted && job.packed[i] != nullptr) {
                UnpackPrepared(job.packed[i], candidate);
              } else if (job.voted) {  // valid, but the cache had no room for it
                if (!PrepareTemplate(t, false, candidate, *job.full)) continue;
              } else {
                bool kept = false;
                const uint8_t* packed = preparer.Packed(t, candidate, kept);
                if (packed == nullptr) continue;  // screens[k] stays 0: not valid
                if (kept) {
                  UnpackPrepared(packed, candidate);  // else `candidate` is already the prepared form
                  job.packed[static_cast<size_t>(i)] = packed;
                }
              }
              const int floor = best.size() < job.compared ? -1 : best.top() - 1;
              const int score = CompareTemplatesAbove(candidate, *job.probe, scratch, job.screen, floor);
              job.screens[static_cast<size_t>(k)] = RankKey(static_cast<uint32_t>(score) + 1, i);
              if (score > floor) {
                best.push(score);
                if (best.size() > job.compared) best.pop();
              }
            }
          },
          [&] { SelectForComparison(job); });
    }
    if (!WaitFor(job, kComparing)) return;
    MatchScratch scratch;
    Share(
        job.comparisons, 1,
        [&](int k, int) {
          const int i = job.candidates[static_cast<size_t>(k)];
          if (const uint8_t* packed = job.packed[static_cast<size_t>(i)]) {
            UnpackPrepared(packed, candidate);
          } else if (!PrepareTemplate(job.gallery + static_cast<size_t>(i) * kTemplateSize, false, candidate,
                                      *job.full)) {
            return;  // not valid: never among the best-screened, its score stays 0
          }
          job.scores[static_cast<size_t>(k)] = CompareTemplates(candidate, *job.probe, scratch, *job.full);
        },
        [&] { job.phase.store(kDone, std::memory_order_release); });
  } catch (...) {
    job.failed.store(true, std::memory_order_relaxed);
    throw;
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
  AddShapeTable(prepared, p);

  SearchJob job;
  job.gallery = gallery;
  job.count = count;
  job.probe = &prepared;
  job.screen = p;
  job.screen.maxRoots = p.searchScreenRoots;
  job.screen.correctedAlignments =
      0;  // the screen ranks by rigid evidence: the correction is for the full comparisons
  job.full = &p;
  job.cache = &state.Gallery();
  auto share = [&](int percent, int minimum) {
    return std::max(static_cast<size_t>(minimum),
                    static_cast<size_t>(count) * static_cast<size_t>(percent) / 100);
  };
  job.poseKept = share(p.searchPoseKeptPercent, p.searchPoseMinimumKept);
  job.supportKept = share(p.searchSupportKeptPercent, p.searchSupportMinimumKept);
  job.voted = job.poseKept + job.supportKept < static_cast<size_t>(count);
  job.compared = static_cast<size_t>(p.searchMinFullComparisons) +
                 static_cast<size_t>(count) * p.searchFullComparisonsPerMille / 1000;
  job.packed.assign(static_cast<size_t>(count), nullptr);
  if (job.voted) {
    job.poses.assign(static_cast<size_t>(count), 0);
    job.supports.assign(static_cast<size_t>(count), 0);
    job.votes.count = count;
  } else {
    job.screened.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) job.screened[static_cast<size_t>(i)] = i;
    job.screens.assign(job.screened.size(), 0);
    job.screenings.count = count;
    job.phase.store(kScreening, std::memory_order_relaxed);
  }
  job.stamp = job.cache->Begin();
  {
    // The search runs under the cache's shared lock, so that the packed forms it found stay; what
    // it prepared is added once the lock is released, whatever happened (the guard is destroyed
    // after the hold), so that the room it reserved is given back.
    struct FinishGuard {
      SearchJob& job;
      ~FinishGuard() {
        std::vector<std::vector<uint8_t>> all;
        try {
          for (auto& mine : job.added) {
            for (auto& packed : mine) all.push_back(std::move(packed));
          }
        } catch (...) {  // no memory to list them all: the rest is simply not cached
        }
        try {
          job.cache->Finish(all, job.reserved.load(std::memory_order_relaxed), job.stamp);
        } catch (...) {  // no memory to add them: the room is given back all the same
        }
      }
    } finishGuard{job};
    const int threads = ThreadsFor(count, kVotesPerThread, state.Threads());
    job.added.resize(static_cast<size_t>(threads));  // a place for each thread's
    SharedHold hold(job.cache->Lock());
    if (!RunInParallel(threads, RunSearch, &job)) throw std::runtime_error("search worker failed");
  }

  int bestIndex = -1;
  for (size_t k = 0; k < job.candidates.size(); ++k) {
    const int i = job.candidates[k], score = job.scores[k];
    if (bestIndex < 0 || score > result.score || (score == result.score && i < bestIndex)) {
      result.score = score;
      bestIndex = i;
    }
  }
  result.index = bestIndex >= 0 && result.score >= threshold ? bestIndex : -1;
  return result;
}

}  // namespace vek
