// Test images: sample-set loader and generated images. Test-only.
#include "test_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../tools/synthetic_images.h"
#include "support/finger_bmp.h"
#include "support/sample_sets.h"
#include "vek_algorithm.h"

namespace vek::testing {

bool SamplesPresent(const std::string& set) {
  return std::filesystem::is_directory(std::filesystem::path(QUENFEL_DATA_DIR) / set);
}

std::vector<std::string> SampleSets() {
  std::vector<std::string> present;
  for (const char* set : quenfel::support::kSampleSets) {
    if (SamplesPresent(set)) present.emplace_back(set);
  }
  return present;
}

std::optional<Image> Sample(const std::string& set, int finger, int impression) {
  const auto path = std::filesystem::path(QUENFEL_DATA_DIR) / set /
                    (std::to_string(finger) + "_" + std::to_string(impression) + ".bmp");
  Image img;
  if (!quenfel::support::LoadFingerBmp(path.string(), img)) return std::nullopt;
  return img;
}

std::optional<std::array<uint8_t, 512>> SampleTemplate(const std::string& set, int finger, int impression) {
  std::optional<Image> img = Sample(set, finger, impression);
  if (!img) return std::nullopt;
  std::array<uint8_t, VEK_TEMPLATE_SIZE> t{};
  if (GenChar(img->data(), t.data()) == 0) return std::nullopt;
  return t;
}

Image Uniform(uint8_t grey) { return synthetic::Uniform(grey); }
Image Noise(uint32_t seed) { return synthetic::Noise(seed); }
Image Gradient() { return synthetic::Gradient(); }
Image SyntheticPrint(int cx, int cy, float period, uint32_t seed) {
  return synthetic::Print(cx, cy, static_cast<int>(period * 16), seed);
}

Image StraightRidges(int orientation, float period) {
  const double angle = 3.14159265358979 * orientation / 256;
  // Distance across the ridges: along the normal of the ridge direction (cos a, sin a).
  const double nx = -std::sin(angle), ny = std::cos(angle);
  Image img(256 * 304);
  for (int y = 0; y < 304; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double phase = 2 * 3.14159265358979 * (nx * x + ny * y) / period;
      img[y * 256 + x] = static_cast<uint8_t>(std::lround(130 - 90 * std::cos(phase)));
    }
  }
  return img;
}

void DrawSegment(BinaryImage& img, int x0, int y0, int x1, int y1) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  const int sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
  for (int i = 0; i <= steps; ++i) img.at(x0 + i * sx, y0 + i * sy) = 1;
}

}  // namespace vek::testing
