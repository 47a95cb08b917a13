// vek_synthetic_gallery: writes a gallery file of templates of distinct synthetic fingers, each
// extracted (GenChar) from the first impression of its own generated master finger. The file is
// the templates' 512 bytes one after another, in seed order; a seed whose print does not extract is
// left out, so the file depends only on the count and the first seed. vek_bench --gallery reads it.
// Usage: vek_synthetic_gallery OUT COUNT [FIRST_SEED] [THREADS]
// Main thread plus worker std::threads, each generating every THREADS-th seed of a block.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_finger.h"
#include "vek_algorithm.h"

namespace {

// Seeds are tried in blocks; within a block the workers share the seeds and the results are kept in
// seed order, so the file is the same whatever the number of threads.
constexpr uint32_t kBlock = 1024;
// Seeds of the virtual scanner's own fingers (its devices' Synthetic N) stay clear of the gallery's.
constexpr uint32_t kDefaultFirstSeed = 1000000;

struct Extracted {
  bool ok = false;
  uint8_t bytes[VEK_TEMPLATE_SIZE];
};

void ExtractBlock(uint32_t first, std::vector<Extracted>& out, unsigned threads) {
  std::atomic<uint32_t> next{0};
  auto work = [&] {
    for (uint32_t k = next++; k < out.size(); k = next++) {
      const auto finger = vscan::GenerateMasterFinger(first + k);
      vscan::GreyImage image = vscan::RenderImpression(*finger, 0);
      out[k].ok = GenChar(image.pixels.data(), out[k].bytes) > 0;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vek_synthetic_gallery OUT COUNT [FIRST_SEED] [THREADS]\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  const uint32_t firstSeed =
      argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : kDefaultFirstSeed;
  const unsigned threads = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10))
                                    : std::max(1u, std::thread::hardware_concurrency());
  if (count <= 0 || threads == 0) {
    std::fprintf(stderr, "vek_synthetic_gallery: COUNT and THREADS must be positive\n");
    return 2;
  }
  // Written to a temporary name and renamed at the end: an interrupted run leaves no short gallery.
  const std::string out = argv[1], partial = out + ".partial";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "vek_synthetic_gallery: cannot write %s\n", partial.c_str());
    return 1;
  }
  long written = 0;
  std::vector<Extracted> block(kBlock);
  for (uint32_t seed = firstSeed; written < count; seed += kBlock) {
    ExtractBlock(seed, block, threads);
    for (const Extracted& e : block) {
      if (!e.ok || written == count) continue;
      file.write(reinterpret_cast<const char*>(e.bytes), VEK_TEMPLATE_SIZE);
      ++written;
    }
  }
  file.close();
  if (!file || std::rename(partial.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "vek_synthetic_gallery: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%ld templates of synthetic fingers from seed %u: %s\n", written, firstSeed, out.c_str());
  return 0;
}
