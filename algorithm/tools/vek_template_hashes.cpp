// Prints one line per image: a name, GenChar's result, the CRC-32 of the 512-byte template (or of
// nothing), the CRC-32 of the image after CutRudimental_NoUpdataFile with its result, and Match2Fp's
// score against the previous image's template (0 when either has none; consecutive impressions of a
// finger give genuine scores, the first of the next finger an impostor one). Over generated images
// always, over the sample sets when a directory is given. With --expect FILE it compares its lines over
// the generated images with FILE and fails on a difference: the same file serves the native, i686 and
// x86-64 builds, so passing in all shows that they make byte-identical templates, images and scores
// (compare_builds.sh compares the sample sets' lines with the native build's). Single-threaded.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/finger_bmp.h"
#include "support/sample_sets.h"
#include "synthetic_images.h"
#include "template_codec.h"
#include "vek_algorithm.h"

namespace {

// `previous` is the template of the image before (empty when it had none) and becomes this one's.
std::string Line(const std::string& name, std::vector<uint8_t> image, std::vector<uint8_t>& previous) {
  std::vector<uint8_t> t(VEK_TEMPLATE_SIZE, 0);
  const int n = GenChar(image.data(), t.data());
  const int finger = IsValidFinger(image.data());
  const int type = FingerImageType(image.data());
  const int score = n && !previous.empty() ? Match2Fp(t.data(), previous.data()) : 0;
  std::vector<uint8_t> cut = image;
  const int area = CutRudimental_NoUpdataFile(cut.data());
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s genchar=%d valid=%d type=%d crc=%08x score=%d cut=%d image=%08x",
                name.c_str(), n, finger, type, n ? vek::Crc32(t.data(), t.size()) : 0u, score, area,
                vek::Crc32(cut.data(), cut.size()));
  if (n) {
    previous = t;
  } else {
    previous.clear();
  }
  return buf;
}

std::vector<std::string> GeneratedLines() {
  namespace s = vek::synthetic;
  std::vector<std::string> lines;
  std::vector<uint8_t> previous;
  lines.push_back(Line("white", s::Uniform(255), previous));
  lines.push_back(Line("black", s::Uniform(0), previous));
  lines.push_back(Line("noise", s::Noise(7), previous));
  lines.push_back(Line("gradient", s::Gradient(), previous));
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const int cx = 60 + static_cast<int>(seed) * 23, cy = 80 + static_cast<int>(seed) * 19;
    lines.push_back(Line("print" + std::to_string(seed),
                         s::Print(cx, cy, 140 + static_cast<int>(seed) * 4, seed), previous));
  }
  return lines;
}

bool LoadBmp(const std::string& path, std::vector<uint8_t>& img) {
  return quenfel::support::LoadFingerBmp(path, img);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--expect") {
    std::ifstream f(argv[2]);
    std::vector<std::string> expected;
    for (std::string l; std::getline(f, l);) {
      if (!l.empty()) expected.push_back(l);
    }
    const std::vector<std::string> got = GeneratedLines();
    int bad = expected.size() == got.size() ? 0 : 1;
    for (size_t i = 0; i < got.size(); ++i) {
      const bool same = i < expected.size() && expected[i] == got[i];
      if (!same) {
        ++bad;
        std::printf("differs: %s (expected %s)\n", got[i].c_str(),
                    i < expected.size() ? expected[i].c_str() : "nothing");
      }
    }
    std::printf("%s: %zu generated images\n", bad ? "FAILED" : "identical", got.size());
    return bad ? 1 : 0;
  }
  for (const std::string& l : GeneratedLines()) std::printf("%s\n", l.c_str());
  if (argc == 2) {
    std::vector<uint8_t> previous;
    for (const char* set : quenfel::support::kSampleSets) {
      for (int finger = 101; finger <= 110; ++finger) {
        for (int imp = 1; imp <= 8; ++imp) {
          const std::string name =
              std::string(set) + "/" + std::to_string(finger) + "_" + std::to_string(imp) + ".bmp";
          std::vector<uint8_t> img;
          if (LoadBmp(std::string(argv[1]) + "/" + name, img)) {
            std::printf("%s\n", Line(name, img, previous).c_str());
          }
        }
      }
    }
  }
  return 0;
}
