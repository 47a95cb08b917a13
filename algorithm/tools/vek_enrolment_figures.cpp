// Prints, as Markdown tables, the figures behind the enrolment advice of docs/enrollment.md, over the
// sample sets (in-sample: the thresholds were fitted on the same images):
//   - the image quality (template byte 8) of every impression, and the share of genuine pairs that
//     miss the 0.1% threshold by the quality of the poorer print of the pair;
//   - how often a later impression of each finger (impressions 4 to 8) misses the
//     0.1% threshold against what was enrolled from impressions 1 to 3, by enrolment rule.
// Usage: vek_enrolment_figures [DATA_DIR]. Single-threaded, native only.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_sets.h"
#include "vek_algorithm.h"

namespace {

using namespace vek::samples;

constexpr int kThreshold = VEK_THRESHOLD_FMR_0_1_PERCENT;
constexpr int kEnrolled = 3;  // impressions 1..3 are the enrolment's, 4..8 its later probes
constexpr int kQualityByte = 8;

using Template = std::vector<uint8_t>;

struct Rule {
  const char* name;
  int templatesKept;
  int misses = 0;
};

int Share(int part, int whole, char* text, size_t size) {
  return std::snprintf(text, size, "%.1f%% (%d of %d)", whole ? 100.0 * part / whole : 0.0, part, whole);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : QUENFEL_DATA_DIR;
  std::vector<int> qualities;
  int pairsByQuality[11] = {}, missesByQuality[11] = {};
  int failed = 0, probes = 0;
  Rule rules[] = {{"the first impression alone", 1},
                  {"the best image quality of three", 1},
                  {"the one agreeing best with the other two (`quenfel enroll`)", 1},
                  {"two impressions kept, the better score counts", 2},
                  {"three impressions kept, the best score counts", 3}};

  for (const int s : PresentSets(data)) {
    const char* set = kSets[s];
    std::vector<Template> t(kFingers * kImpressions, Template(VEK_TEMPLATE_SIZE, 0));
    std::vector<bool> made(t.size(), false);
    for (int f = 0; f < kFingers; ++f) {
      for (int i = 0; i < kImpressions; ++i) {
        std::vector<uint8_t> image;
        const size_t k = static_cast<size_t>(f * kImpressions + i);
        if (!LoadImage(data + "/" + set + "/" + ImageName(f, i), image)) {
          std::fprintf(stderr, "cannot read %s/%s/%s\n", data.c_str(), set, ImageName(f, i).c_str());
          return 2;
        }
        made[k] = GenChar(image.data(), t[k].data()) != 0;
        if (made[k])
          qualities.push_back(t[k][kQualityByte]);
        else
          ++failed;
      }
    }
    const auto score = [&](int f, int a, int b) {
      const size_t i = static_cast<size_t>(f * kImpressions + a),
                   j = static_cast<size_t>(f * kImpressions + b);
      return made[i] && made[j] ? Match2Fp(t[i].data(), t[j].data()) : 0;
    };
    const auto quality = [&](int f, int i) {
      const size_t k = static_cast<size_t>(f * kImpressions + i);
      return made[k] ? int(t[k][kQualityByte]) : 0;
    };
    for (int f = 0; f < kFingers; ++f) {
      for (int i = 0; i < kImpressions; ++i) {
        for (int j = i + 1; j < kImpressions; ++j) {
          const int bucket = std::min(quality(f, i), quality(f, j)) / 10;
          ++pairsByQuality[bucket];
          if (score(f, i, j) < kThreshold) ++missesByQuality[bucket];
        }
      }
      int bestQuality = 0, consensus = 0, consensusSum = -1;
      for (int i = 0; i < kEnrolled; ++i) {
        if (quality(f, i) > quality(f, bestQuality)) bestQuality = i;
        int sum = 0;
        for (int j = 0; j < kEnrolled; ++j)
          if (j != i) sum += score(f, i, j);
        if (sum > consensusSum) {
          consensusSum = sum;
          consensus = i;
        }
      }
      for (int p = kEnrolled; p < kImpressions; ++p) {
        ++probes;
        const int best2 = std::max(score(f, p, 0), score(f, p, 1));
        const int best3 = std::max(best2, score(f, p, 2));
        const int scores[] = {score(f, p, 0), score(f, p, bestQuality), score(f, p, consensus), best2, best3};
        for (size_t r = 0; r < std::size(rules); ++r)
          if (scores[r] < kThreshold) ++rules[r].misses;
      }
    }
  }
  if (qualities.empty()) return 2;
  std::sort(qualities.begin(), qualities.end());
  const auto at = [&](double share) {
    return qualities[static_cast<size_t>(share * (qualities.size() - 1))];
  };
  std::printf(
      "Image quality of the %zu impressions (%d without a template): lowest %d, 10%% below %d, "
      "median %d, 90%% below %d, highest %d.\n\n",
      qualities.size(), failed, qualities.front(), at(0.1), at(0.5), at(0.9), qualities.back());
  std::printf("| quality of the poorer print | genuine pairs below %d |\n|---|---|\n", kThreshold);
  char text[64];
  for (int b = 0; b <= 10; ++b) {
    if (pairsByQuality[b] == 0) continue;
    Share(missesByQuality[b], pairsByQuality[b], text, sizeof text);
    std::printf("| %d to %d | %s |\n", b * 10, b * 10 + 9, text);
  }
  std::printf(
      "\n| enrolled from impressions 1 to 3 | templates per finger | later impressions (4 to 8) below %d |\n"
      "|---|---|---|\n",
      kThreshold);
  for (const Rule& rule : rules) {
    Share(rule.misses, probes, text, sizeof text);
    std::printf("| %s | %d | %s |\n", rule.name, rule.templatesKept, text);
  }
  return 0;
}
