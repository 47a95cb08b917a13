// make_sample_prints: writes the SDK's sample prints into the current folder: four impressions each of
// the virtual scanner's synthetic fingers A, B and C (seeds 1001, 2002 and 3003, the fingers of the
// demo's scanners), as the driver's image files a1.bmp ... c4.bmp (QFSaveFingerToFile) with the
// template of each beside it, a1.tpl ... c4.tpl (QFExtract, QFSaveFeatureToFile). The files are made
// through the shipped Quenfel.dll and VEK_DLL_DORVE.dll, so they are what a host of the SDK would
// write for these images. Run at build time (under Wine); prints one line per file and the score of
// every pair, and fails when an impression gives no template or a finger does not match itself.
// Main thread.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quenfel.h"
#include "synthetic_finger.h"
#include "vek_algorithm.h"

namespace {

struct SampleFinger {
  char letter;
  uint32_t seed;
};

constexpr SampleFinger kFingers[] = {{'a', 1001}, {'b', 2002}, {'c', 3003}};
constexpr int kImpressions = 4;

using Template = std::array<uint8_t, QUENFEL_TEMPLATE_BYTES>;

}  // namespace

int main() {
  std::vector<std::string> names;
  std::vector<Template> templates;
  for (const SampleFinger& finger : kFingers) {
    const auto master = vscan::GenerateMasterFinger(finger.seed);
    for (int impression = 0; impression < kImpressions; ++impression) {
      const vscan::GreyImage picture = vscan::RenderImpression(*master, static_cast<uint64_t>(impression));
      if (picture.pixels.size() != QUENFEL_IMAGE_BYTES) {
        std::fprintf(stderr, "make_sample_prints: impression of finger %c is not 256 x 304\n", finger.letter);
        return 1;
      }
      std::vector<uint8_t> image(picture.pixels);  // QFExtract takes a writable buffer
      const std::string name = std::string(1, finger.letter) + std::to_string(impression + 1);
      Template featureTemplate{};
      const int minutiae = QFExtract(image.data(), featureTemplate.data());
      if (minutiae == 0) {
        std::fprintf(stderr, "make_sample_prints: %s gives no template\n", name.c_str());
        return 1;
      }
      if (QFSaveFingerToFile(image.data(), (name + ".bmp").c_str()) != 1 ||
          QFSaveFeatureToFile(featureTemplate.data(), (name + ".tpl").c_str()) != 1) {
        std::fprintf(stderr, "make_sample_prints: %s cannot be written\n", name.c_str());
        return 1;
      }
      std::printf("%s.bmp, %s.tpl: finger %c (synthetic %u), impression %d, %d minutiae\n", name.c_str(),
                  name.c_str(), finger.letter - 'a' + 'A', finger.seed, impression + 1, minutiae);
      names.push_back(name);
      templates.push_back(featureTemplate);
    }
  }
  // Every pair, the first as the enrolled template: each finger must match its other impressions at
  // the 0.1% threshold, or the prints would not show what the docs say they show.
  int status = 0;
  std::printf("scores (row enrolled, column probe):\n     ");
  for (const std::string& name : names) std::printf("%5s", name.c_str());
  std::printf("\n");
  for (size_t i = 0; i < names.size(); ++i) {
    std::printf("%5s", names[i].c_str());
    for (size_t j = 0; j < names.size(); ++j) {
      const int score = QFIdentify(templates[i].data(), templates[j].data());
      std::printf("%5d", score);
      if (i != j && names[i][0] == names[j][0] && score < VEK_THRESHOLD_FMR_0_1_PERCENT) status = 1;
    }
    std::printf("\n");
  }
  if (status != 0)
    std::fprintf(stderr, "make_sample_prints: impressions of one finger score below %d\n",
                 VEK_THRESHOLD_FMR_0_1_PERCENT);
  return status;
}
