// Accuracy and speed of the algorithm over the sample sets in ../shared/data: extracts every image,
// runs every genuine and impostor comparison of the sets' protocol (the earlier impression as the
// enrolled one) and prints per set and pooled EER, FMR100, FMR1000, failures to extract, mean times,
// the thresholds for FMR 1%, 0.1%, 0.01%, the FNMR at the 0.1% threshold by impression number and
// the fingers with the most failing genuine pairs, then QuickSort over galleries of 10,000 and
// 100,000 distinct fingers (the sample prints' impressions 1-4 among synthetic fingers read from
// gallery files, search_figures.h): its answers against an exhaustive Match2Fp search for every probe
// (the impressions 5-8), its speed cold and warm on one thread and on all, and the prepared gallery's
// bytes per template. Accuracy timings single-threaded; the exhaustive search (not timed) runs on
// every core.
// With --det DIR, also writes the DET curve and the score histograms of every set and of the pool as
// SVG files into DIR (det_figures.h).
// With --at-thresholds, also prints the false-match and false-non-match rates at the header's three
// threshold constants, pooled and per set, with the counts behind them, as Markdown tables
// (docs/templates.md carries them).
// With --records, also prints the same protocol's rates for templates that went through a standard
// minutiae record and back (TemplateToIsoRecord / IsoRecordToTemplate, and the ANSI pair), beside the
// native templates': both sides read from records, and the enrolled side native with the probe read
// from an ISO record (what a host sees when another system's record is checked against an enrolment).
// With --gallery FILE (repeatable), the synthetic templates come from FILE (vek_synthetic_gallery
// writes them); without, from the files the build target synthetic_galleries makes, when there.
// Usage: vek_bench [--accuracy-only] [--det DIR] [--at-thresholds] [--records] [--gallery FILE] [data-dir]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "det_figures.h"
#include "fingerprint_template.h"
#include "fixed_math.h"
#include "sample_sets.h"
#include "search_figures.h"
#include "template_codec.h"
#include "vek_algorithm.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::samples::ComputeRates;
using vek::samples::kFingers;
using vek::samples::kImpressions;
using vek::samples::kSets;
using vek::samples::LoadImage;
using vek::samples::Rates;
using vek::samples::ThresholdFor;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One genuine comparison: which finger of the set, which two impressions (0-based, a < b).
struct GenuinePair {
  int finger, a, b;
};

struct SetResult {
  const char* name = "";  // the set's folder name
  std::vector<int> genuine, impostor;
  std::vector<GenuinePair> pairs;  // beside `genuine`, one for each of its scores
  int failures = 0;
  double extractSeconds = 0, compareSeconds = 0;
  int extractions = 0, comparisons = 0;
};

// The figures of the accuracy table: one pair per set, in the table's order, and the pool.
bool WriteDetFigures(const std::filesystem::path& dir, const std::vector<SetResult>& results,
                     const SetResult& pooled) {
  std::vector<vek::bench::ScoreSet> sets;
  for (size_t s = 0; s < results.size(); ++s)
    sets.push_back({results[s].name, results[s].genuine, results[s].impostor});
  sets.push_back({"pooled", pooled.genuine, pooled.impostor});
  std::string error;
  if (!vek::bench::WriteScoreFigures(dir, sets, error)) {
    std::printf("%s\n", error.c_str());
    return false;
  }
  std::printf("DET curves and score histograms (SVG): %s\n", dir.string().c_str());
  return true;
}

// "0.95% (219 of 23,040)": the share of `scores` that the decision gets wrong at threshold `t`, and
// its count; impostors are wrong at or above t, genuines below it.
std::string ErrorsAt(const std::vector<int>& scores, int t, bool impostor) {
  const auto wrong = std::count_if(scores.begin(), scores.end(),
                                   [&](int score) { return impostor ? score >= t : score < t; });
  const auto grouped = [](size_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
      digits.insert(static_cast<size_t>(at), ",");
    return digits;
  };
  char text[96];
  const double share = scores.empty() ? 0.0 : static_cast<double>(wrong) / static_cast<double>(scores.size());
  std::snprintf(text, sizeof text, "%.3g%% (%s of %s)", 100.0 * share,
                grouped(static_cast<size_t>(wrong)).c_str(), grouped(scores.size()).c_str());
  return text;
}

struct ThresholdConstant {
  const char* name;
  int score;
};
constexpr ThresholdConstant kThresholdConstants[] = {
    {"VEK_THRESHOLD_FMR_1_PERCENT", VEK_THRESHOLD_FMR_1_PERCENT},
    {"VEK_THRESHOLD_FMR_0_1_PERCENT", VEK_THRESHOLD_FMR_0_1_PERCENT},
    {"VEK_THRESHOLD_FMR_0_01_PERCENT", VEK_THRESHOLD_FMR_0_01_PERCENT},
};

// The rates at the header's thresholds: pooled, then per set (a failed extraction counts as a score
// of 0, as in the table above).
void PrintAtThresholds(const std::vector<SetResult>& results, const SetResult& pooled) {
  std::printf("\nPooled over the %zu sets:\n\n", results.size());
  std::printf(
      "| threshold | score | false-match rate (impostor pairs at or above) | false-non-match rate "
      "(genuine pairs below) |\n|---|---|---|---|\n");
  for (const ThresholdConstant& c : kThresholdConstants)
    std::printf("| `%s` | %d | %s | %s |\n", c.name, c.score,
                ErrorsAt(pooled.impostor, c.score, true).c_str(),
                ErrorsAt(pooled.genuine, c.score, false).c_str());
  std::printf("\nPer set, false-match rate / false-non-match rate:\n\n| set |");
  for (const ThresholdConstant& c : kThresholdConstants) std::printf(" %d |", c.score);
  std::printf("\n|---|---|---|---|\n");
  for (size_t s = 0; s < results.size(); ++s) {
    std::printf("| %s |", results[s].name);
    for (const ThresholdConstant& c : kThresholdConstants)
      std::printf(" %s / %s |", ErrorsAt(results[s].impostor, c.score, true).c_str(),
                  ErrorsAt(results[s].genuine, c.score, false).c_str());
    std::printf("\n");
  }
  std::printf("\n");
}

// Where the genuine pairs that miss threshold `t` lie: per set and pooled, the FNMR of the pairs that
// hold each impression number (each pair counts for both of its impressions, so 7 pairs per finger
// and number), then the fingers with the most failing pairs, each with how many of its failing pairs
// hold each impression. A set whose misses gather on a few numbers or fingers shows it here.
void PrintFailingGenuinePairs(const std::vector<SetResult>& results, int t) {
  std::printf("\nFNMR%% at the pooled FMR 0.1%% threshold (score < %d) by impression number:\n", t);
  std::printf("%-14s", "set");
  for (int i = 1; i <= kImpressions; ++i) std::printf(" %6d", i);
  std::printf("\n");
  struct Finger {
    const char* set;
    int finger, failing;
    int byImpression[kImpressions];
  };
  std::vector<Finger> fingers;
  int pooledFailing[kImpressions] = {}, pooledPairs[kImpressions] = {};
  const auto row = [](const char* name, const int* failing, const int* pairs) {
    std::printf("%-14s", name);
    for (int i = 0; i < kImpressions; ++i)
      std::printf(" %6.2f", pairs[i] ? 100.0 * failing[i] / pairs[i] : 0.0);
    std::printf("\n");
  };
  for (const SetResult& r : results) {
    int failing[kImpressions] = {}, pairs[kImpressions] = {};
    std::vector<Finger> ofSet(kFingers, Finger{r.name, 0, 0, {}});
    for (size_t k = 0; k < r.pairs.size(); ++k) {
      const GenuinePair& p = r.pairs[k];
      const bool fails = r.genuine[k] < t;
      Finger& finger = ofSet[static_cast<size_t>(p.finger)];
      finger.finger = 101 + p.finger;
      finger.failing += fails;
      for (const int i : {p.a, p.b}) {
        ++pairs[i];
        failing[i] += fails;
        finger.byImpression[i] += fails;
      }
    }
    row(r.name, failing, pairs);
    for (int i = 0; i < kImpressions; ++i) pooledFailing[i] += failing[i], pooledPairs[i] += pairs[i];
    fingers.insert(fingers.end(), ofSet.begin(), ofSet.end());
  }
  row("pooled", pooledFailing, pooledPairs);
  // The most failing first; among equals the list's order, so the output stays the same.
  std::stable_sort(fingers.begin(), fingers.end(),
                   [](const Finger& x, const Finger& y) { return x.failing > y.failing; });
  const int pairsPerFinger = kImpressions * (kImpressions - 1) / 2;
  std::printf(
      "fingers with the most failing genuine pairs (of %d each; failing pairs holding impression 1..%d):\n",
      pairsPerFinger, kImpressions);
  for (size_t k = 0; k < std::min<size_t>(10, fingers.size()) && fingers[k].failing > 0; ++k) {
    std::printf("  %s/%d %3d  [", fingers[k].set, fingers[k].finger, fingers[k].failing);
    for (int i = 0; i < kImpressions; ++i) std::printf(i ? " %d" : "%d", fingers[k].byImpression[i]);
    std::printf("]\n");
  }
}

// The sets' comparisons made again on templates that were written as standard records and read back.
struct RecordRoutes {
  const char* name = "";                     // the set's folder name
  std::vector<int> genuine[4], impostor[4];  // native, ISO, ANSI, native enrolled vs ISO probe
};
constexpr const char* kRouteNames[4] = {"native", "ISO", "ANSI", "native-ISO"};

// A template through a record and back; false (and `out` untouched) when either step refuses.
bool ThroughRecord(const std::vector<uint8_t>& native, bool iso, std::vector<uint8_t>& out) {
  std::vector<uint8_t> record(VEK_RECORD_MAX_SIZE);
  std::vector<uint8_t> in = native;
  const int32_t n = iso ? TemplateToIsoRecord(in.data(), record.data(), VEK_RECORD_MAX_SIZE)
                        : TemplateToAnsiRecord(in.data(), record.data(), VEK_RECORD_MAX_SIZE);
  if (n <= 0) return false;
  out.assign(VEK_TEMPLATE_SIZE, 0);
  return (iso ? IsoRecordToTemplate(record.data(), n, 0, out.data())
              : AnsiRecordToTemplate(record.data(), n, 0, out.data())) >= 0;
}

// Adds one set's scores for every route (a failed extraction or conversion scores 0, as above).
void AddRecordScores(const std::vector<std::vector<uint8_t>>& tmpl, const std::vector<bool>& ok,
                     RecordRoutes& routes) {
  const size_t count = tmpl.size();
  std::vector<std::vector<uint8_t>> iso(count), ansi(count);
  std::vector<bool> isoOk(count), ansiOk(count);
  for (size_t i = 0; i < count; ++i) {
    isoOk[i] = ok[i] && ThroughRecord(tmpl[i], true, iso[i]);
    ansiOk[i] = ok[i] && ThroughRecord(tmpl[i], false, ansi[i]);
  }
  for (size_t a = 0; a < count; ++a) {
    for (size_t b = a + 1; b < count; ++b) {
      const bool genuine = a / kImpressions == b / kImpressions;
      auto score = [](const std::vector<uint8_t>& x, bool xOk, const std::vector<uint8_t>& y, bool yOk) {
        std::vector<uint8_t> p = x, q = y;
        return xOk && yOk ? Match2Fp(p.data(), q.data()) : 0;
      };
      const int scores[4] = {score(tmpl[a], ok[a], tmpl[b], ok[b]), score(iso[a], isoOk[a], iso[b], isoOk[b]),
                             score(ansi[a], ansiOk[a], ansi[b], ansiOk[b]),
                             score(tmpl[a], ok[a], iso[b], isoOk[b])};
      for (int r = 0; r < 4; ++r) (genuine ? routes.genuine[r] : routes.impostor[r]).push_back(scores[r]);
    }
  }
}

void PrintRecordRoutes(const std::vector<RecordRoutes>& perSet) {
  std::printf("\nTemplates read from standard records (EER%% / FMR100%% / FMR1000%%):\n");
  std::printf("%-14s", "set");
  for (const char* name : kRouteNames) std::printf(" %22s", name);
  std::printf("\n");
  RecordRoutes pooled;
  auto row = [](const char* name, const RecordRoutes& r) {
    std::printf("%-14s", name);
    for (int k = 0; k < 4; ++k) {
      const Rates rates = ComputeRates(r.genuine[k], r.impostor[k]);
      std::printf("   %5.2f / %5.2f / %5.2f", 100 * rates.eer, 100 * rates.fmr100, 100 * rates.fmr1000);
    }
    std::printf("\n");
  };
  for (size_t s = 0; s < perSet.size(); ++s) {
    row(perSet[s].name, perSet[s]);
    for (int k = 0; k < 4; ++k) {
      pooled.genuine[k].insert(pooled.genuine[k].end(), perSet[s].genuine[k].begin(),
                               perSet[s].genuine[k].end());
      pooled.impostor[k].insert(pooled.impostor[k].end(), perSet[s].impostor[k].begin(),
                                perSet[s].impostor[k].end());
    }
  }
  row("pooled", pooled);
  std::printf("pooled thresholds for FMR 1%% / 0.1%% / 0.01%%:");
  for (int k = 0; k < 4; ++k)
    std::printf(" %s %d / %d / %d;", kRouteNames[k], ThresholdFor(pooled.impostor[k], 0.01),
                ThresholdFor(pooled.impostor[k], 0.001), ThresholdFor(pooled.impostor[k], 0.0001));
  std::printf("\n");
  // The header's thresholds were measured on native templates: what they give on the others.
  std::printf("pooled at the header's thresholds, false-match rate / false-non-match rate:\n");
  for (const ThresholdConstant& c : kThresholdConstants) {
    std::printf("  %d:", c.score);
    for (int k = 0; k < 4; ++k)
      std::printf(" %s %s / %s;", kRouteNames[k], ErrorsAt(pooled.impostor[k], c.score, true).c_str(),
                  ErrorsAt(pooled.genuine[k], c.score, false).c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool accuracyOnly = false;
  bool atThresholds = false;
  bool records = false;
  std::vector<RecordRoutes> recordRoutes;
  std::filesystem::path detDir;  // empty: no figures
  std::vector<std::filesystem::path> galleryFiles;
  std::filesystem::path dir = QUENFEL_DATA_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--accuracy-only") {
      accuracyOnly = true;
    } else if (std::string(argv[i]) == "--records") {
      records = true;
    } else if (std::string(argv[i]) == "--at-thresholds") {
      atThresholds = true;
    } else if (std::string(argv[i]) == "--det" && i + 1 < argc) {
      detDir = argv[++i];
    } else if (std::string(argv[i]) == "--gallery" && i + 1 < argc) {
      galleryFiles.emplace_back(argv[++i]);
    } else {
      dir = argv[i];
    }
  }
  const std::vector<int> present = vek::samples::PresentSets(dir);
  if (present.empty()) {
    std::printf("sample data not found in %s: nothing to measure\n", dir.string().c_str());
    return 0;
  }
  std::vector<SetResult> results;
  std::vector<std::vector<uint8_t>> all;  // every valid template, set by set
  std::vector<int> identity;
  std::vector<uint8_t> image;
  int fingers = 0, normal = 0, images = 0;
  std::printf("%-14s %7s %7s %8s %5s %9s %9s\n", "set", "EER%", "FMR100%", "FMR1000%", "FTE", "extr ms",
              "cmp us");
  for (const int s : present) {
    SetResult r;
    r.name = kSets[s];
    std::vector<std::vector<uint8_t>> tmpl(kFingers * kImpressions, std::vector<uint8_t>(VEK_TEMPLATE_SIZE));
    std::vector<bool> ok(kFingers * kImpressions);
    for (int f = 0; f < kFingers; ++f) {
      for (int i = 0; i < kImpressions; ++i) {
        const std::string name = vek::samples::ImageName(f, i);
        if (!LoadImage((dir / kSets[s] / name).string(), image)) {
          std::printf("cannot read %s\n", name.c_str());
          return 1;
        }
        const int verdict = IsValidFinger(image.data());
        fingers += verdict == VEK_FINGER_USABLE || verdict == VEK_FINGER_LOW_QUALITY;
        normal += FingerImageType(image.data()) == VEK_SKIN_NORMAL;
        ++images;
        const auto t0 = Clock::now();
        const int n = GenChar(image.data(), tmpl[f * kImpressions + i].data());
        r.extractSeconds += Seconds(Clock::now() - t0);
        ++r.extractions;
        ok[f * kImpressions + i] = n != 0;
        if (n == 0) {
          ++r.failures;
        } else {
          all.push_back(tmpl[f * kImpressions + i]);
          identity.push_back(s * kFingers + f);
        }
      }
    }
    auto compare = [&](int a, int b) {
      if (!ok[a] || !ok[b]) return 0;  // a failed extraction is a failed comparison
      const auto t0 = Clock::now();
      const int score = Match2Fp(tmpl[a].data(), tmpl[b].data());
      r.compareSeconds += Seconds(Clock::now() - t0);
      ++r.comparisons;
      return score;
    };
    for (int a = 0; a < kFingers * kImpressions; ++a) {
      for (int b = a + 1; b < kFingers * kImpressions; ++b) {
        const bool genuine = a / kImpressions == b / kImpressions;
        (genuine ? r.genuine : r.impostor).push_back(compare(a, b));
        if (genuine) r.pairs.push_back({a / kImpressions, a % kImpressions, b % kImpressions});
      }
    }
    if (records) {
      recordRoutes.emplace_back().name = kSets[s];
      AddRecordScores(tmpl, ok, recordRoutes.back());
    }
    const Rates rates = ComputeRates(r.genuine, r.impostor);
    std::printf("%-14s %7.2f %7.2f %8.2f %5d %9.2f %9.1f\n", kSets[s], 100 * rates.eer, 100 * rates.fmr100,
                100 * rates.fmr1000, r.failures, 1000 * r.extractSeconds / r.extractions,
                1e6 * r.compareSeconds / std::max(1, r.comparisons));
    results.push_back(std::move(r));
  }
  SetResult pooled;
  for (const SetResult& r : results) {
    pooled.genuine.insert(pooled.genuine.end(), r.genuine.begin(), r.genuine.end());
    pooled.impostor.insert(pooled.impostor.end(), r.impostor.begin(), r.impostor.end());
    pooled.failures += r.failures;
    pooled.extractSeconds += r.extractSeconds;
    pooled.compareSeconds += r.compareSeconds;
    pooled.extractions += r.extractions;
    pooled.comparisons += r.comparisons;
  }
  const Rates rates = ComputeRates(pooled.genuine, pooled.impostor);
  std::printf("%-14s %7.2f %7.2f %8.2f %5d %9.2f %9.1f\n", "pooled", 100 * rates.eer, 100 * rates.fmr100,
              100 * rates.fmr1000, pooled.failures, 1000 * pooled.extractSeconds / pooled.extractions,
              1e6 * pooled.compareSeconds / std::max(1, pooled.comparisons));
  std::printf("genuine %zu, impostor %zu comparisons\n", pooled.genuine.size(), pooled.impostor.size());
  std::printf("thresholds (pooled): FMR 1%% >= %d, FMR 0.1%% >= %d, FMR 0.01%% >= %d\n",
              ThresholdFor(pooled.impostor, 0.01), ThresholdFor(pooled.impostor, 0.001),
              ThresholdFor(pooled.impostor, 0.0001));
  std::printf("extraction: %.2f ms per image (mean over %d)\n",
              1000 * pooled.extractSeconds / pooled.extractions, pooled.extractions);
  std::printf("IsValidFinger: finger on %.1f%% of the images; FingerImageType: normal for %.1f%%\n",
              100.0 * fingers / images, 100.0 * normal / images);
  std::printf("Match2Fp: %.0f comparisons/s (decoding of both templates included)\n",
              pooled.comparisons / pooled.compareSeconds);
  PrintFailingGenuinePairs(results, ThresholdFor(pooled.impostor, 0.001));
  if (atThresholds) PrintAtThresholds(results, pooled);
  if (records) PrintRecordRoutes(recordRoutes);
  if (!detDir.empty() && !WriteDetFigures(detDir, results, pooled)) return 1;

  if (accuracyOnly) return 0;

  // 1:N: galleries of distinct fingers, the sample prints' enrolled impressions among synthetic ones.
  std::vector<uint8_t> synthetic;
  if (galleryFiles.empty()) {
    for (const char* f : {"synthetic-10000.bin", "synthetic-90000.bin"}) {
      if (std::filesystem::exists(std::filesystem::path(QUENFEL_GALLERY_DIR) / f))
        galleryFiles.push_back(std::filesystem::path(QUENFEL_GALLERY_DIR) / f);
    }
  }
  if (galleryFiles.empty()) {
    std::printf("1:N: no gallery files (build the target synthetic_galleries, or pass --gallery FILE)\n");
    return 0;
  }
  if (!vek::bench::ReadGalleryFiles(galleryFiles, synthetic)) return 1;
  vek::bench::PrintSearchFigures(all, identity, 4, synthetic, {10000, 100000});
  return 0;
}
