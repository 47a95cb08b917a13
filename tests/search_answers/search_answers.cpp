// vek_search_answers: QuickSort's answer (best index and score, threshold 0) for every probe of the
// 10,000 gallery of vek_bench (the sample prints' impressions 1-4 among the synthetic fingers of the
// gallery files), or of another size, one line a probe; the mean time per search and the process's
// peak memory go to stderr. Natively it calls the algorithm library; the Windows build calls
// QFQuickSearch of the Quenfel.dll beside it with a non-null bestIndex, as a host does. The test
// search_answers_match_native_build compares the two. Exit 77 when the sample sets or the gallery
// file are absent. Usage: vek_search_answers [--size N] DATA_DIR GALLERY_FILE... Main thread (and the
// search's).
#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <psapi.h>
#undef LoadImage  // the user32 macro, not the sample reader
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_sets.h"
#include "search_gallery.h"
#include "vek_algorithm.h"

namespace {

// The process's peak memory in MiB: the peak of its private bytes on Windows, of its resident set
// elsewhere.
double PeakMegabytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
  return static_cast<double>(c.PeakPagefileUsage) / 1048576.0;
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
#endif
}

using SearchFunction = int32_t(VEK_CALL*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*);

// Windows: QFQuickSearch of the Quenfel.dll beside the program, with the algorithm library beside it.
SearchFunction FindSearch() {
#if defined(_WIN32)
  const HMODULE driver = LoadLibraryA("Quenfel.dll");
  if (driver == nullptr) return nullptr;
  return reinterpret_cast<SearchFunction>(reinterpret_cast<void*>(GetProcAddress(driver, "QFQuickSearch")));
#else
  return QuickSort;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1, size = 10000;
  if (argc > 2 && std::string(argv[1]) == "--size") size = std::atoi(argv[2]), first = 3;
  if (argc < first + 2 || size <= 0) {
    std::fprintf(stderr, "usage: vek_search_answers [--size N] DATA_DIR GALLERY_FILE...\n");
    return 2;
  }
  const std::filesystem::path data = argv[first];
  std::vector<uint8_t> synthetic;
  for (int f = first + 1; f < argc; ++f) {
    std::ifstream in(argv[f], std::ios::binary);
    synthetic.insert(synthetic.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!std::filesystem::exists(data / vek::samples::kSets[0]) || synthetic.empty()) {
    std::printf("sample sets or gallery file absent: skipped\n");
    return 77;
  }
  std::vector<std::vector<uint8_t>> templates;
  std::vector<int> identity;
  std::vector<uint8_t> image;
  for (int s = 0; s < vek::samples::kSetCount; ++s) {
    for (int f = 0; f < vek::samples::kFingers; ++f) {
      for (int i = 0; i < vek::samples::kImpressions; ++i) {
        if (!vek::samples::LoadImage((data / vek::samples::kSets[s] / vek::samples::ImageName(f, i)).string(),
                                     image))
          return 1;
        std::vector<uint8_t> t(VEK_TEMPLATE_SIZE);
        if (GenChar(image.data(), t.data()) == 0) continue;
        templates.push_back(std::move(t));
        identity.push_back(s * vek::samples::kFingers + f);
      }
    }
  }
  const vek::samples::SearchSplit split = vek::samples::SplitEnrolled(templates, identity, 4);
  std::vector<int> galleryIdentity;
  std::vector<uint8_t> gallery = vek::samples::ComposeGallery(split, synthetic, size, galleryIdentity);
  const SearchFunction search = FindSearch();
  if (gallery.empty() || search == nullptr) {
    std::fprintf(stderr, "vek_search_answers: no gallery of %d, or no QFQuickSearch\n", size);
    return 1;
  }
  double seconds = 0;
  for (size_t k = 0; k < split.probes.size(); ++k) {
    std::vector<uint8_t> probe = *split.probes[k];
    int32_t best = -7;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t score = search(probe.data(), gallery.data(), size, 0, &best);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("probe %zu: %d %d\n", k, best, score);
  }
  std::fprintf(stderr,
               "%zu searches over %d templates: %.1f ms per search (the first, cold, included), peak memory "
               "%.0f MiB\n",
               split.probes.size(), size, 1000 * seconds / static_cast<double>(split.probes.size()),
               PeakMegabytes());
  return 0;
}
