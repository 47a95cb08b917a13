// vek_search_speed: QuickSort's speed on one thread (or --threads N) with a warm prepared gallery
// (of the default room, or --cache MiB), through
// the public interface alone, so that the same program can be built against another build's library and the
// two run back to back on the same templates. The gallery is vek_bench's: the sample prints'
// impressions 1-4 among the synthetic fingers of the gallery files, impressions 5-8 the probes.
// Prints milliseconds per search, candidates per second and a checksum of the answers (equal
// checksums: equal answers). Main thread only (the search may use its own threads; it is asked for
// one where the library has the setting).
//
// Usage: vek_search_speed [--templates FILE | --write-templates FILE] [--probes N] [--size N] [--threads N]
// [--cache MiB]
//                         [--gallery FILE]... [data-dir]
//   --write-templates FILE  extracts the sample templates (GenChar) and also writes them to FILE
//   --templates FILE        reads them from FILE instead: another build then searches the same bytes
// Built against another build's library (its vek_algorithm.h and static library):
//   g++ -O2 -std=c++20 -I OTHER/algorithm/include -I algorithm/tools -I support/include
//       algorithm/bench/vek_search_speed.cpp OTHER/build/native/lib/algorithm/libvek_algorithm.a -lpthread
// (one command, run from this tree, with the paths of the gallery files and of the data given).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_sets.h"
#include "search_gallery.h"
#include "vek_algorithm.h"

#ifndef QUENFEL_DATA_DIR
#define QUENFEL_DATA_DIR "../shared/data"
#endif
#ifndef QUENFEL_GALLERY_DIR
#define QUENFEL_GALLERY_DIR "build/native/galleries"
#endif

namespace {

constexpr size_t kRecord = VEK_TEMPLATE_SIZE + 4;  // a template and its finger's identity

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every valid sample template and its finger, set by set (as vek_bench takes them).
bool ExtractSamples(const std::filesystem::path& dir, std::vector<std::vector<uint8_t>>& templates,
                    std::vector<int>& identity) {
  std::vector<uint8_t> image;
  for (const int s : vek::samples::PresentSets(dir)) {
    for (int f = 0; f < vek::samples::kFingers; ++f) {
      for (int i = 0; i < vek::samples::kImpressions; ++i) {
        const std::filesystem::path path = dir / vek::samples::kSets[s] / vek::samples::ImageName(f, i);
        if (!vek::samples::LoadImage(path.string(), image)) {
          std::printf("cannot read %s\n", path.string().c_str());
          return false;
        }
        std::vector<uint8_t> t(VEK_TEMPLATE_SIZE);
        if (GenChar(image.data(), t.data()) == 0) continue;
        templates.push_back(std::move(t));
        identity.push_back(s * vek::samples::kFingers + f);
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = QUENFEL_DATA_DIR, readFrom, writeTo;
  std::vector<std::filesystem::path> galleryFiles;
  int probesWanted = 120, size = 10000, threads = 1, cacheMegabytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--templates" && i + 1 < argc) {
      readFrom = argv[++i];
    } else if (a == "--write-templates" && i + 1 < argc) {
      writeTo = argv[++i];
    } else if (a == "--probes" && i + 1 < argc) {
      probesWanted = std::atoi(argv[++i]);
    } else if (a == "--cache" && i + 1 < argc) {
      cacheMegabytes = std::atoi(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (a == "--size" && i + 1 < argc) {
      size = std::atoi(argv[++i]);
    } else if (a == "--gallery" && i + 1 < argc) {
      galleryFiles.emplace_back(argv[++i]);
    } else {
      dir = a;
    }
  }
  std::vector<std::vector<uint8_t>> templates;
  std::vector<int> identity;
  if (!readFrom.empty()) {
    const std::vector<uint8_t> bytes = ReadFile(readFrom);
    for (size_t o = 0; o + kRecord <= bytes.size(); o += kRecord) {
      templates.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(o),
                             bytes.begin() + static_cast<std::ptrdiff_t>(o + VEK_TEMPLATE_SIZE));
      int32_t id;
      std::memcpy(&id, bytes.data() + o + VEK_TEMPLATE_SIZE, sizeof id);
      identity.push_back(id);
    }
  } else if (!ExtractSamples(dir, templates, identity)) {
    return 1;
  }
  if (templates.empty()) {
    std::printf("no sample templates (data in %s, or --templates FILE): nothing to measure\n",
                dir.string().c_str());
    return 0;
  }
  if (!writeTo.empty()) {
    std::ofstream out(writeTo, std::ios::binary);
    for (size_t k = 0; k < templates.size(); ++k) {
      const int32_t id = identity[k];
      out.write(reinterpret_cast<const char*>(templates[k].data()), VEK_TEMPLATE_SIZE);
      out.write(reinterpret_cast<const char*>(&id), sizeof id);
    }
  }
  if (galleryFiles.empty()) {
    for (const char* f : {"synthetic-10000.bin", "synthetic-90000.bin"})
      galleryFiles.push_back(std::filesystem::path(QUENFEL_GALLERY_DIR) / f);
  }
  std::vector<uint8_t> synthetic;
  for (const auto& f : galleryFiles) {
    const std::vector<uint8_t> bytes = ReadFile(f);
    synthetic.insert(synthetic.end(), bytes.begin(), bytes.end());
  }
  const vek::samples::SearchSplit split = vek::samples::SplitEnrolled(templates, identity, 4);
  std::vector<int> galleryIdentity;
  std::vector<uint8_t> gallery = vek::samples::ComposeGallery(split, synthetic, size, galleryIdentity);
  if (gallery.empty()) {
    std::printf("the gallery files hold too few synthetic templates for %d (vek_synthetic_gallery)\n", size);
    return 0;
  }
#ifdef VEK_SEARCH_MAX_THREADS  // a library with search settings: the threads asked for, the default cache
  SetSearchSettings(cacheMegabytes, threads);
#else
  threads = 1;  // a library without them searches on one
#endif
  const int n = std::max(2, std::min<int>(probesWanted, static_cast<int>(split.probes.size())));
  double warmSeconds = 0, coldSeconds = 0;
  uint64_t checksum = 0;
  for (int k = 0; k < n; ++k) {
    std::vector<uint8_t> probe = *split.probes[static_cast<size_t>(k) % split.probes.size()];
    int32_t best = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t score = QuickSort(probe.data(), gallery.data(), size, 0, &best);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    (k == 0 ? coldSeconds : warmSeconds) += s;
    checksum = checksum * 1000003u + static_cast<uint32_t>(best) * 1024u + static_cast<uint32_t>(score);
  }
  warmSeconds /= n - 1;
  std::printf(
      "QuickSort over %d templates, %d thread%s: cold %.1f ms, warm %.2f ms per search, %.0f candidates/s "
      "(%d warm probes; answers checksum %016llx)\n",
      size, threads, threads == 1 ? "" : "s", 1000 * coldSeconds, 1000 * warmSeconds, size / warmSeconds,
      n - 1, static_cast<unsigned long long>(checksum));
  return 0;
}
