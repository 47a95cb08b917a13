// The 1:N figures of vek_bench (search_figures.h). Main thread plus std::threads for the exhaustive
// search and the gallery's threads inside QuickSort.
#include "search_figures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "search.h"
#include "search_gallery.h"
#include "vek_algorithm.h"

namespace vek::bench {
namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Answer {
  int index = -1;
  int score = 0;
  friend bool operator==(const Answer&, const Answer&) = default;
};

struct Gallery {
  std::vector<uint8_t> bytes;
  std::vector<int> identity;  // -1: a synthetic finger
  int count = 0;
  uint8_t* At(int g) { return bytes.data() + static_cast<size_t>(g) * VEK_TEMPLATE_SIZE; }
};

// Match2Fp(stored, probe) against every stored template, the first best kept: what 1:1 finds.
std::vector<Answer> SearchExhaustively(Gallery& g, const std::vector<std::vector<uint8_t>>& probes) {
  std::vector<Answer> out(probes.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < probes.size(); k = next++) {
      Answer best{-1, -1};
      for (int i = 0; i < g.count; ++i) {
        const int s = Match2Fp(g.At(i), const_cast<uint8_t*>(probes[k].data()));
        if (s > best.score) best = {i, s};
      }
      out[k] = best;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return out;
}

struct Timed {
  std::vector<Answer> answers;
  double coldSeconds = 0;  // the first search, on an empty prepared gallery
  double warmSeconds = 0;  // mean of the others
};

// QuickSort with threshold 0 (so bestIndex is the best candidate) for `probes` probes, `threads`
// threads, the prepared gallery emptied first.
Timed SearchQuickly(Gallery& g, const std::vector<std::vector<uint8_t>>& probes, size_t count, int threads) {
  SetSearchSettings(0, threads);
  ProcessSearchState().Gallery().Clear();
  Timed r;
  for (size_t k = 0; k < count; ++k) {
    int32_t best = -1;
    const auto t0 = Clock::now();
    const int score = QuickSort(const_cast<uint8_t*>(probes[k].data()), g.bytes.data(), g.count, 0, &best);
    (k == 0 ? r.coldSeconds : r.warmSeconds) += Seconds(Clock::now() - t0);
    r.answers.push_back({best, score});
  }
  if (count > 1) r.warmSeconds /= static_cast<double>(count - 1);
  return r;
}

void PrintGallery(Gallery& g, const std::vector<std::vector<uint8_t>>& probes,
                  const std::vector<int>& identity) {
  const std::vector<Answer> exhaustive = SearchExhaustively(g, probes);
  const int all =
      std::min(SearchState::kMaxThreads, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
  // Every probe on all threads; on one thread as many as take about as long as a few seconds.
  const size_t n = probes.size();
  const size_t oneThreadProbes = std::min(n, std::max<size_t>(8, static_cast<size_t>(3'200'000 / g.count)));
  const Timed many = SearchQuickly(g, probes, n, all);
  const PreparedGallery::Figures cache = ProcessSearchState().Gallery().Measure();
  const Timed one = SearchQuickly(g, probes, oneThreadProbes, 1);
  int agree = 0, exhaustiveHits = 0, quickHits = 0, sameOnOne = 0;
  for (size_t k = 0; k < n; ++k) {
    agree += many.answers[k] == exhaustive[k];
    exhaustiveHits += g.identity[exhaustive[k].index] == identity[k];
    quickHits += many.answers[k].index >= 0 && g.identity[many.answers[k].index] == identity[k];
    if (k < oneThreadProbes) sameOnOne += one.answers[k] == many.answers[k];
  }
  const double rateOne = g.count / one.warmSeconds, rateAll = g.count / many.warmSeconds;
  std::printf(
      "search %d: exhaustive rank-1 %.1f%%, QuickSort rank-1 %.1f%%, agreement (index and score) %.2f%% (%d "
      "of "
      "%zu probes)\n",
      g.count, 100.0 * exhaustiveHits / n, 100.0 * quickHits / n, 100.0 * agree / n, agree, n);
  std::printf(
      "search %d: 1 thread: cold %.1f ms, warm %.1f ms per search, %.0f candidates/s (%zu probes, answers "
      "equal "
      "to %d threads' for %d)\n",
      g.count, 1000 * one.coldSeconds, 1000 * one.warmSeconds, rateOne, oneThreadProbes, all, sameOnOne);
  std::printf(
      "search %d: %d threads: cold %.1f ms, warm %.1f ms per search, %.0f candidates/s (%.1fx one thread)\n",
      g.count, all, 1000 * many.coldSeconds, 1000 * many.warmSeconds, rateAll, rateAll / rateOne);
  // Scaling: the warm rate on 2, 4 and 8 threads (the machine's own count above), over a few probes,
  // each as a share of threads x the one-thread rate.
  std::string scaling;
  for (int threads : {2, 4, 8}) {
    if (threads > all) break;
    const Timed t = SearchQuickly(g, probes, std::min<size_t>(n, 1 + 8 * threads), threads);
    char part[96];
    std::snprintf(part, sizeof part, "%s%d: %.0f/s (%.2f)", scaling.empty() ? "" : ", ", threads,
                  g.count / t.warmSeconds, g.count / t.warmSeconds / (threads * rateOne));
    scaling += part;
  }
  if (!scaling.empty())
    std::printf("search %d: warm candidates/s on more threads (share of threads x one thread's): %s\n",
                g.count, scaling.c_str());
  std::printf("search %d: prepared gallery %zu templates, %.0f bytes per template, %.1f MiB of %zu MiB\n",
              g.count, cache.entries, cache.entries ? static_cast<double>(cache.bytes) / cache.entries : 0.0,
              cache.bytes / 1048576.0, ProcessSearchState().Gallery().CapacityBytes() >> 20);
}

}  // namespace

bool ReadGalleryFiles(const std::vector<std::filesystem::path>& files, std::vector<uint8_t>& out) {
  for (const std::filesystem::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) bytes.clear();
    if (bytes.empty() || bytes.size() % VEK_TEMPLATE_SIZE != 0) {
      std::printf("cannot read the gallery file %s (whole 512-byte templates)\n", f.string().c_str());
      return false;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return true;
}

void PrintSearchFigures(const std::vector<std::vector<uint8_t>>& templates, const std::vector<int>& identity,
                        int enrolledPerFinger, const std::vector<uint8_t>& synthetic,
                        const std::vector<int>& sizes) {
  const samples::SearchSplit split = samples::SplitEnrolled(templates, identity, enrolledPerFinger);
  std::vector<std::vector<uint8_t>> probes;
  for (const auto* p : split.probes) probes.push_back(*p);
  for (int size : sizes) {
    Gallery g;
    g.count = size;
    g.bytes = samples::ComposeGallery(split, synthetic, size, g.identity);
    if (g.bytes.empty()) {
      std::printf(
          "search %d: skipped, the gallery files hold %zu synthetic templates (vek_synthetic_gallery)\n",
          size, synthetic.size() / VEK_TEMPLATE_SIZE);
      continue;
    }
    PrintGallery(g, probes, split.probeIdentity);
  }
}

}  // namespace vek::bench
