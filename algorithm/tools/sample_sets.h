// The sample sets in ../shared/data and the protocol every accuracy figure here is measured by: the
// sets of support/sample_sets.h, each of 10 fingers x 8 impressions, every genuine and impostor pair
// of a set compared once, the earlier impression as the enrolled one. Which sets are present, image
// loading and the error rates. Header-only, used by the benchmarks and the tools; single-threaded.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/finger_bmp.h"
#include "support/sample_sets.h"
#include "vek_algorithm.h"

namespace vek::samples {

inline constexpr int kFingers = 10, kImpressions = 8;
inline constexpr int kSetCount = static_cast<int>(quenfel::support::kSampleSetCount);
inline constexpr const auto& kSets = quenfel::support::kSampleSets;

// The indices (into kSets) of the sets whose folder is under `dir`, in the list's order; each absent
// one is named on stderr, so that a figure over fewer sets says so.
inline std::vector<int> PresentSets(const std::filesystem::path& dir) {
  std::vector<int> present;
  for (int s = 0; s < kSetCount; ++s) {
    if (std::filesystem::is_directory(dir / kSets[s])) {
      present.push_back(s);
    } else {
      std::fprintf(stderr, "sample set %s absent from %s: left out\n", kSets[s], dir.string().c_str());
    }
  }
  return present;
}

// File name of impression `i` (0-based) of finger `f` (0-based).
inline std::string ImageName(int f, int i) {
  return std::to_string(101 + f) + "_" + std::to_string(i + 1) + ".bmp";
}

// Reads a bottom-up 8-bit BMP of the plate's size into a top-down image; false when it is too short.
inline bool LoadImage(const std::string& path, std::vector<uint8_t>& image) {
  return quenfel::support::LoadFingerBmp(path, image);
}

struct Rates {
  double eer = 0, fmr100 = 0, fmr1000 = 0;
};

// FMR(t): impostors scoring >= t; FNMR(t): genuines scoring < t (both sorted).
inline double Fmr(const std::vector<int>& impostor, int t) {
  return static_cast<double>(impostor.end() - std::lower_bound(impostor.begin(), impostor.end(), t)) /
         impostor.size();
}
inline double Fnmr(const std::vector<int>& genuine, int t) {
  return static_cast<double>(std::lower_bound(genuine.begin(), genuine.end(), t) - genuine.begin()) /
         genuine.size();
}

// EER, and the lowest FNMR at FMR <= 1% and <= 0.1%, over the 0..1000 score scale.
inline Rates ComputeRates(std::vector<int> genuine, std::vector<int> impostor) {
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  Rates r;
  r.fmr100 = r.fmr1000 = 1;
  double bestGap = 2;
  for (int t = 0; t <= 1001; ++t) {
    const double fmr = Fmr(impostor, t), fnmr = Fnmr(genuine, t);
    if (fmr <= 0.01) r.fmr100 = std::min(r.fmr100, fnmr);
    if (fmr <= 0.001) r.fmr1000 = std::min(r.fmr1000, fnmr);
    const double gap = std::abs(fmr - fnmr);
    if (gap < bestGap) {
      bestGap = gap;
      r.eer = (fmr + fnmr) / 2;
    }
  }
  return r;
}

// The lowest threshold at which at most `fmr` of the impostors score.
inline int ThresholdFor(std::vector<int> impostor, double fmr) {
  std::sort(impostor.begin(), impostor.end());
  for (int t = 0; t <= 1001; ++t) {
    if (Fmr(impostor, t) <= fmr) return t;
  }
  return 1001;
}

}  // namespace vek::samples
