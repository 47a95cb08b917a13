// How recognition holds up under hard skin and pressure: applies the graded models of
// stress_models.h (elastic distortion, dryness, wetness, creases; grades 1 to 3) to every sample
// image and prints, per model and grade, a table of the false non-match rate of the genuine pairs
// whose later impression (the probe) is stressed, against its clean enrolled impression, at the
// FMR 0.1 % threshold of the clean pool (the threshold a host uses does not move when a finger is
// dry). Beside it: the false-match rate of impostor pairs with the same stressed probes at that
// threshold, the EER of the stressed comparisons, failures to extract and the mean minutia count of
// the stressed images. Grade 0 is the clean protocol of vek_bench. Every stressed image is seeded by
// its set, finger, impression and model, so runs repeat exactly. Extraction and comparison are
// spread over worker threads (results do not depend on their number; nothing here is timed).
// With --examples DIR, also writes one print under every model and grade as PGM files into DIR.
// Usage: vek_stress_bench [--threads N] [--examples DIR] [data-dir]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sample_sets.h"
#include "stress_models.h"
#include "vek_algorithm.h"

namespace {

namespace samples = vek::samples;
namespace stress = vek::stress;
using Template = std::vector<uint8_t>;

constexpr int kPerSet = samples::kFingers * samples::kImpressions;

struct Options {
  int threads = 4;
  std::filesystem::path examples;  // empty: none written
  std::filesystem::path dir = QUENFEL_DATA_DIR;
};

// Runs job(k) for k in [0, count) on `threads` workers, each taking every threads-th k.
template <typename Job>
void Spread(size_t count, int threads, const Job& job) {
  const size_t workers = static_cast<size_t>(std::max(1, threads));
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (size_t k = w; k < count; k += workers) job(k);
    });
  }
  for (size_t k = 0; k < count; k += workers) job(k);
  for (std::thread& t : pool) t.join();
}

// The seed of one image under one model: the same image gets the same stress in every run.
uint32_t SeedOf(size_t image, stress::Model model) {
  return static_cast<uint32_t>(image * 4 + static_cast<size_t>(model)) * 2654435761u + 12345u;
}

// Templates of `images` under `model` at `grade` (empty where extraction fails) and their minutia
// counts.
std::vector<Template> Extract(const std::vector<stress::Image>& images, stress::Model model, int grade,
                              int threads) {
  std::vector<Template> templates(images.size());
  Spread(images.size(), threads, [&](size_t k) {
    stress::Image image = stress::Apply(model, images[k], grade, SeedOf(k, model));
    Template t(VEK_TEMPLATE_SIZE, 0);
    if (GenChar(image.data(), t.data()) != 0) templates[k] = std::move(t);
  });
  return templates;
}

struct Scores {
  std::vector<int> genuine, impostor;
};

// Every pair (a, b), a < b, of each set: the clean template of a (the enrolled impression) against
// the stressed template of b. A failed extraction on either side scores 0.
Scores Compare(const std::vector<Template>& clean, const std::vector<Template>& probes, int threads) {
  const size_t sets = clean.size() / kPerSet;
  std::vector<Scores> perSet(sets);
  Spread(sets, threads, [&](size_t s) {
    for (int a = 0; a < kPerSet; ++a) {
      for (int b = a + 1; b < kPerSet; ++b) {
        Template x = clean[s * kPerSet + static_cast<size_t>(a)],
                 y = probes[s * kPerSet + static_cast<size_t>(b)];
        const int score = x.empty() || y.empty() ? 0 : Match2Fp(x.data(), y.data());
        const bool genuine = a / samples::kImpressions == b / samples::kImpressions;
        (genuine ? perSet[s].genuine : perSet[s].impostor).push_back(score);
      }
    }
  });
  Scores all;
  for (const Scores& s : perSet) {
    all.genuine.insert(all.genuine.end(), s.genuine.begin(), s.genuine.end());
    all.impostor.insert(all.impostor.end(), s.impostor.begin(), s.impostor.end());
  }
  return all;
}

void PrintRow(const char* model, int grade, int threshold, const Scores& scores,
              const std::vector<Template>& probes) {
  const auto below =
      std::count_if(scores.genuine.begin(), scores.genuine.end(), [&](int s) { return s < threshold; });
  const auto above =
      std::count_if(scores.impostor.begin(), scores.impostor.end(), [&](int s) { return s >= threshold; });
  const samples::Rates rates = samples::ComputeRates(scores.genuine, scores.impostor);
  int failed = 0;
  double minutiae = 0;
  for (const Template& t : probes) {
    if (t.empty()) {
      ++failed;
    } else {
      minutiae += t[3];  // the template's minutia count
    }
  }
  const int made = static_cast<int>(probes.size()) - failed;
  std::printf("| %-10s | %d | %6.2f | %4ld of %zu | %6.3f | %6.2f | %3d | %5.1f |\n", model, grade,
              100.0 * static_cast<double>(below) / static_cast<double>(scores.genuine.size()),
              static_cast<long>(below), scores.genuine.size(),
              100.0 * static_cast<double>(above) / static_cast<double>(scores.impostor.size()),
              100 * rates.eer, failed, made ? minutiae / made : 0.0);
}

bool WritePgm(const std::filesystem::path& path, const stress::Image& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P5\n" << stress::kWidth << " " << stress::kHeight << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

// One print (the first impression of the first finger of the first set present) under every model
// and grade: DIR/MODEL-GRADE.pgm.
bool WriteExamples(const std::filesystem::path& dir, const stress::Image& image) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  for (const stress::Model model : stress::kModels) {
    for (int grade = 0; grade <= stress::kStrongest; ++grade) {
      const std::filesystem::path path =
          dir / (std::string(stress::NameOf(model)) + "-" + std::to_string(grade) + ".pgm");
      if (!WritePgm(path, stress::Apply(model, image, grade, SeedOf(0, model)))) {
        std::printf("%s cannot be written\n", path.string().c_str());
        return false;
      }
    }
  }
  std::printf("examples (PGM): %s\n", dir.string().c_str());
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      o.threads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--examples" && i + 1 < argc) {
      o.examples = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      o.dir = a;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: vek_stress_bench [--threads N] [--examples DIR] [data-dir]\n");
    return 2;
  }
  const std::vector<int> present = samples::PresentSets(o.dir);
  if (present.empty()) {
    std::printf("sample data not found in %s: nothing to measure\n", o.dir.string().c_str());
    return 0;
  }
  std::vector<stress::Image> images;
  for (const int s : present) {
    for (int f = 0; f < samples::kFingers; ++f) {
      for (int i = 0; i < samples::kImpressions; ++i) {
        const std::string path = (o.dir / samples::kSets[s] / samples::ImageName(f, i)).string();
        if (!samples::LoadImage(path, images.emplace_back())) {
          std::printf("cannot read %s\n", path.c_str());
          return 1;
        }
      }
    }
  }
  if (!o.examples.empty() && !WriteExamples(o.examples, images.front())) return 1;

  const std::vector<Template> clean = Extract(images, stress::Model::kDistortion, 0, o.threads);
  const Scores cleanScores = Compare(clean, clean, o.threads);
  const int threshold = samples::ThresholdFor(cleanScores.impostor, 0.001);
  std::printf(
      "%zu sets, %zu images; genuine pairs: the clean earlier impression against the stressed later one\n",
      present.size(), images.size());
  std::printf("threshold: the clean pool's FMR 0.1%% threshold, score >= %d\n\n", threshold);
  std::printf(
      "| model | grade | FNMR %% | failing genuine pairs | FMR %% (stressed probes) | EER %% | FTE | "
      "minutiae |\n"
      "|---|---|---|---|---|---|---|---|\n");
  PrintRow("none", 0, threshold, cleanScores, clean);
  for (const stress::Model model : stress::kModels) {
    for (int grade = 1; grade <= stress::kStrongest; ++grade) {
      const std::vector<Template> probes = Extract(images, model, grade, o.threads);
      PrintRow(stress::NameOf(model), grade, threshold, Compare(clean, probes, o.threads), probes);
    }
  }
  return 0;
}
