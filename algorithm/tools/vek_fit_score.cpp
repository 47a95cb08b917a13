// The fit of the score's logistic model, reproducibly: extracts every sample image, runs the
// benchmark's comparisons, keeps the evidence of every alignment each comparison tried, and fits the
// weights of the model (Newton's method on a weighted, ridge-penalised log-likelihood). The best
// alignment of a comparison is the one the model itself rates highest, so the fit alternates:
// choose each comparison's alignment by the current weights, refit, again; the weights of the later
// rounds are averaged. Prints the weights as parameters.h lines and the error rates the fitted model
// gives, measured by the matcher itself.
// Deterministic; single-threaded.
//
// Usage: vek_fit_score [--terms 0,1,2,...] [--hold-out 1,3,...] [--cross-validate] [--ridge L]
//                      [--rounds R] [--tail F] [--tail-weight W] [data-dir]
//   --terms        the model's terms (ScoreTerm numbers; 0, the bias, is always in); default all
//   --ridge        penalty on the squared weights of the standardised terms (default 300: the
//                  held-out figures of --cross-validate were best from 100 to 300, with 300 a
//                  little ahead at FMR1000; 10 fitted the sets at hand, 1000 and more underfit)
//   --rounds       alignment choices and refits (default 8: later rounds change few choices)
//   --tail         share of the impostors, the highest scoring under the previous round's model,
//   --tail-weight  that get this many times their weight (default 0.02 and 5; weight 1 turns it
//                  off): the fit pays most attention to the impostors that set the false-match
//                  thresholds, which a plain likelihood would spend on the easy majority (held
//                  out, 3 and 5 measure alike, 10 and 20 a little worse, 1 about a point worse
//                  at FMR1000)
//   --hold-out     sample sets (0 to the list's count - 1, in the bench's order) left out of the fit; the
//   report still
//                  covers every set, so theirs show how the fitted model carries over to prints it
//                  has not seen
//   --cross-validate  instead of one fit, fits without each half of the sets and without each set in
//                  turn, and reports every comparison scored by the fit that did not see its set
//                  (per set and pooled, both ways) and the weights of every fold
// The defaults give the weights in parameters.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "matcher.h"
#include "parameters.h"
#include "sample_sets.h"

namespace {

using vek::kScoreTerms;
using Weights = std::array<float, kScoreTerms>;
namespace samples = vek::samples;

const char* const kTermNames[] = {
    "bias",
    "log(1 + paired minutiae)",
    "log(1 + confirming edges)",
    "paired^2 / (minutiae in the common area of each print)",
    "log(product of the common-area minutiae counts)",
    "mean length mismatch of the confirming edges, px",
    "spread of the paired minutiae: rms distance from their centroid / 100 px",
    "mean reliability of the paired minutiae / 63",
    "mean shape mismatch of the edges that made the pairs (4 per px, 3 per step)",
    "share of the most supported roots that the pairing holds",
    "rotation between the prints, quarter turns",
    "rms of the pairs' own rotation about the mean, quarter turns",
    "ridge-flow agreement (mean cosine of the doubled angle difference) x share",
    "mean ridge-period level difference x share",
    "share of the pairs where the best rigid motion puts them",
};

static_assert(std::size(kTermNames) == kScoreTerms, "a name for every term");

struct Options {
  std::vector<int> terms;
  std::vector<int> heldOut;  // sample sets left out of the fit: the report shows how it carries over
  double ridge = 300.0;
  int rounds = 8;
  double tail = 0.02, tailWeight = 5.0;
  bool crossValidate = false;
  std::filesystem::path dir = QUENFEL_DATA_DIR;
};

// One comparison of the protocol and the evidence of every alignment it tried.
struct Comparison {
  int set = 0;
  bool genuine = false;
  int probe = -1, candidate = -1;  // indices into the prepared templates; -1: extraction failed
  size_t firstRoot = 0, rootCount = 0;
};

struct Data {
  std::vector<int> sets;  // the sets present, indices into samples::kSets
  std::vector<vek::PreparedTemplate> templates;
  std::vector<Comparison> comparisons;
  std::vector<vek::RootEvidence> roots;
};

bool Load(const Options& o, Data& data) {
  std::vector<uint8_t> image;
  std::vector<uint8_t> bytes(VEK_TEMPLATE_SIZE);
  vek::MatchScratch scratch;
  for (const int s : data.sets) {
    std::vector<int> index(samples::kFingers * samples::kImpressions, -1);
    for (int f = 0; f < samples::kFingers; ++f) {
      for (int i = 0; i < samples::kImpressions; ++i) {
        const std::string path = (o.dir / samples::kSets[s] / samples::ImageName(f, i)).string();
        if (!samples::LoadImage(path, image)) {
          std::fprintf(stderr, "cannot read %s\n", path.c_str());
          return false;
        }
        vek::PreparedTemplate t;
        if (GenChar(image.data(), bytes.data()) == 0 ||
            !vek::PrepareTemplate(bytes.data(), true, t, vek::kParameters)) {
          continue;
        }
        index[f * samples::kImpressions + i] = static_cast<int>(data.templates.size());
        data.templates.push_back(std::move(t));
      }
    }
    for (int a = 0; a < samples::kFingers * samples::kImpressions; ++a) {
      for (int b = a + 1; b < samples::kFingers * samples::kImpressions; ++b) {
        Comparison c;
        c.set = s;
        c.genuine = a / samples::kImpressions == b / samples::kImpressions;
        c.firstRoot = data.roots.size();
        if (index[a] >= 0 && index[b] >= 0) {
          c.probe = index[a];
          c.candidate = index[b];
          vek::CompareTemplates(data.templates[index[a]], data.templates[index[b]], scratch, vek::kParameters,
                                nullptr, &data.roots);
        }
        c.rootCount = data.roots.size() - c.firstRoot;
        data.comparisons.push_back(c);
      }
    }
  }
  return true;
}

double LogOdds(const vek::ScoreEvidence& e, const std::vector<double>& w) {
  double sum = 0;
  for (int t = 0; t < kScoreTerms; ++t) sum += w[t] * e[t];
  return sum;
}

// The alignment each comparison's score comes from under weights `w` (-1: none, the score is 0).
std::vector<long> ChooseRoots(const Data& data, const std::vector<double>& w) {
  std::vector<long> chosen(data.comparisons.size(), -1);
  for (size_t c = 0; c < data.comparisons.size(); ++c) {
    const Comparison& cmp = data.comparisons[c];
    double best = -1e300;
    for (size_t r = cmp.firstRoot; r < cmp.firstRoot + cmp.rootCount; ++r) {
      const double v = LogOdds(data.roots[r].evidence, w);
      if (v > best) best = v, chosen[c] = static_cast<long>(r);
    }
  }
  return chosen;
}

// Solves A x = b (n x n, symmetric positive definite) by Cholesky; A and b are overwritten.
void SolveSpd(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    d = std::sqrt(std::max(d, 1e-12));
    a[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double v = a[i * n + j];
      for (int k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = v / d;
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= a[i * n + k] * b[k];
    b[i] /= a[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) b[i] -= a[k * n + i] * b[k];
    b[i] /= a[i * n + i];
  }
}

// Weighted ridge logistic regression on rows x (terms `terms`, standardised inside), labels y.
// Returns the full weight vector (terms not in the model stay 0).
std::vector<double> Fit(const std::vector<vek::ScoreEvidence>& x, const std::vector<int>& y,
                        const std::vector<double>& rowWeight, const std::vector<int>& terms, double ridge) {
  const int n = static_cast<int>(terms.size());
  const size_t rows = x.size();
  std::vector<double> mean(n, 0), scale(n, 1);
  double total = 0;
  for (size_t r = 0; r < rows; ++r) total += rowWeight[r];
  for (int k = 1; k < n; ++k) {
    double m = 0, v = 0;
    for (size_t r = 0; r < rows; ++r) m += rowWeight[r] * x[r][terms[k]];
    m /= total;
    for (size_t r = 0; r < rows; ++r) v += rowWeight[r] * (x[r][terms[k]] - m) * (x[r][terms[k]] - m);
    mean[k] = m;
    scale[k] = v > 0 ? std::sqrt(v / total) : 1;
  }
  std::vector<double> beta(n, 0), z(n);
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::vector<double> h(static_cast<size_t>(n) * n, 0), g(n, 0);
    for (size_t r = 0; r < rows; ++r) {
      z[0] = 1;
      for (int k = 1; k < n; ++k) z[k] = (x[r][terms[k]] - mean[k]) / scale[k];
      double eta = 0;
      for (int k = 0; k < n; ++k) eta += beta[k] * z[k];
      const double p = 1 / (1 + std::exp(-eta));
      const double wr = rowWeight[r];
      for (int i = 0; i < n; ++i) {
        g[i] += wr * (y[r] - p) * z[i];
        for (int j = 0; j <= i; ++j) h[i * n + j] += wr * p * (1 - p) * z[i] * z[j];
      }
    }
    // The penalty is per unit of weight spread over the rows: scale-free in the row count.
    const double lambda = ridge * total / static_cast<double>(rows);
    for (int i = 1; i < n; ++i) {
      g[i] -= lambda * beta[i];
      h[i * n + i] += lambda;
    }
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) h[i * n + j] = h[j * n + i];
    }
    SolveSpd(h, g, n);
    double step = 0;
    for (int k = 0; k < n; ++k) beta[k] += g[k], step = std::max(step, std::abs(g[k]));
    if (step < 1e-9) break;
  }
  std::vector<double> w(kScoreTerms, 0);
  w[0] = beta[0];
  for (int k = 1; k < n; ++k) {
    w[terms[k]] = beta[k] / scale[k];
    w[0] -= beta[k] * mean[k] / scale[k];
  }
  return w;
}

// Every comparison's score under `weights`, from the evidence of the alignments it tried: the
// matcher's own result (it keeps the best of the same alignments, and skips only those that cannot
// beat it), without running the comparisons again.
std::vector<int> ScoresOf(const Data& data, const Weights& weights) {
  std::vector<int> scores(data.comparisons.size(), 0);
  for (size_t c = 0; c < data.comparisons.size(); ++c) {
    const Comparison& cmp = data.comparisons[c];
    float best = -1e30f;
    for (size_t r = cmp.firstRoot; r < cmp.firstRoot + cmp.rootCount; ++r) {
      best = std::max(best, vek::LogOddsOf(data.roots[r].evidence, weights));
    }
    scores[c] = vek::ScaledScore(best, vek::kParameters);
  }
  return scores;
}

struct PooledRates {
  samples::Rates rates;
  int thresholds[3] = {};  // FMR 1%, 0.1%, 0.01%
};

// Prints the per set and pooled rates of `scores` (one per comparison); returns the pooled ones.
PooledRates PrintRates(const char* title, const Data& data, const std::vector<int>& scores) {
  std::vector<std::vector<int>> genuine(samples::kSetCount + 1), impostor(samples::kSetCount + 1);
  for (size_t c = 0; c < data.comparisons.size(); ++c) {
    const Comparison& cmp = data.comparisons[c];
    for (int s : {cmp.set, samples::kSetCount}) (cmp.genuine ? genuine : impostor)[s].push_back(scores[c]);
  }
  std::printf("%s\n%-14s %7s %7s %8s\n", title, "set", "EER%", "FMR100%", "FMR1000%");
  PooledRates pooled;
  for (int s = 0; s <= samples::kSetCount; ++s) {
    const samples::Rates r = samples::ComputeRates(genuine[s], impostor[s]);
    std::printf("%-14s %7.2f %7.2f %8.2f\n", s < samples::kSetCount ? samples::kSets[s] : "pooled",
                100 * r.eer, 100 * r.fmr100, 100 * r.fmr1000);
    if (s == samples::kSetCount) pooled.rates = r;
  }
  const std::vector<int>& all = impostor[samples::kSetCount];
  pooled.thresholds[0] = samples::ThresholdFor(all, 0.01);
  pooled.thresholds[1] = samples::ThresholdFor(all, 0.001);
  pooled.thresholds[2] = samples::ThresholdFor(all, 0.0001);
  std::printf("thresholds (pooled): FMR 1%% >= %d, FMR 0.1%% >= %d, FMR 0.01%% >= %d\n", pooled.thresholds[0],
              pooled.thresholds[1], pooled.thresholds[2]);
  return pooled;
}

// Per set and pooled rates of the matcher with `weights`, each comparison run again in full.
void Report(const char* title, const Data& data, const Weights& weights) {
  vek::Parameters p = vek::kParameters;
  p.scoreWeights = weights;
  vek::MatchScratch scratch;
  std::vector<int> scores(data.comparisons.size(), 0);
  for (size_t c = 0; c < data.comparisons.size(); ++c) {
    const Comparison& cmp = data.comparisons[c];
    if (cmp.probe >= 0) {
      scores[c] = vek::CompareTemplates(data.templates[cmp.probe], data.templates[cmp.candidate], scratch, p);
    }
  }
  PrintRates(title, data, scores);
}

// Fits the model's weights on every comparison outside the sets `heldOut` (see the file comment).
Weights FitWeights(const Data& data, const Options& o, const std::vector<int>& heldOut, bool verbose) {
  // The first choice of alignments does not depend on the weights in parameters.h (the fit must
  // give the same result whatever they are): the pairing with the most pairs and confirming edges.
  std::vector<double> w(kScoreTerms, 0.0);
  w[vek::kTermPairedLog] = w[vek::kTermEdgesLog] = 1;
  auto held = [&](const Comparison& c) {
    return std::find(heldOut.begin(), heldOut.end(), c.set) != heldOut.end();
  };
  size_t genuineCount = 0, fittedCount = 0;
  for (const Comparison& c : data.comparisons) {
    if (held(c)) continue;
    ++fittedCount;
    genuineCount += c.genuine ? 1 : 0;
  }
  // Both classes weigh the same in total: the model must not just learn that impostors are common.
  const double genuineWeight =
      static_cast<double>(fittedCount - genuineCount) / static_cast<double>(genuineCount);
  std::vector<long> previous(data.comparisons.size(), -1);
  // The choices never settle completely (a few thousand impostor comparisons keep swapping between
  // alignments of similar odds), so the weights swing a little from round to round: the result is
  // the mean of the second half of the rounds' weights.
  std::vector<double> average(kScoreTerms, 0.0);
  for (int round = 0; round < o.rounds; ++round) {
    const std::vector<long> chosen = ChooseRoots(data, w);
    if (round > 0) {
      size_t changed = 0;
      for (size_t c = 0; c < chosen.size(); ++c) changed += chosen[c] != previous[c] ? 1 : 0;
      if (verbose) std::printf("round %d: %zu comparisons take another alignment\n", round + 1, changed);
    }
    previous = chosen;
    std::vector<vek::ScoreEvidence> x;
    std::vector<int> y;
    std::vector<double> rowWeight, impostorOdds;
    for (size_t c = 0; c < data.comparisons.size(); ++c) {
      if (chosen[c] >= 0 && !data.comparisons[c].genuine && !held(data.comparisons[c])) {
        impostorOdds.push_back(LogOdds(data.roots[chosen[c]].evidence, w));
      }
    }
    std::sort(impostorOdds.begin(), impostorOdds.end());
    const size_t tailStart = impostorOdds.size() -
                             std::min(impostorOdds.size(), static_cast<size_t>(o.tail * impostorOdds.size()));
    const double tailFrom = tailStart < impostorOdds.size() ? impostorOdds[tailStart] : 1e300;
    for (size_t c = 0; c < data.comparisons.size(); ++c) {
      if (chosen[c] < 0) continue;  // no alignment: the score is 0 whatever the weights
      if (held(data.comparisons[c])) continue;
      const Comparison& cmp = data.comparisons[c];
      const vek::ScoreEvidence& e = data.roots[chosen[c]].evidence;
      x.push_back(e);
      y.push_back(cmp.genuine ? 1 : 0);
      rowWeight.push_back(cmp.genuine ? genuineWeight : (LogOdds(e, w) >= tailFrom ? o.tailWeight : 1.0));
    }
    w = Fit(x, y, rowWeight, o.terms, o.ridge);
    if (round >= o.rounds / 2) {
      for (int t = 0; t < kScoreTerms; ++t) average[t] += w[t] / (o.rounds - o.rounds / 2);
    }
  }
  Weights fitted{};
  for (int t = 0; t < kScoreTerms; ++t) fitted[t] = static_cast<float>(average[t]);
  return fitted;
}

// How the fit carries over to prints it has not seen, two ways: the sets split in halves (each half
// fitted on the other: both years and four sensors on each side), and every set left out in turn.
// Each comparison takes its score from the fit that did not see its set; the pooled figure is over
// those held-out scores. The weights of every fold follow, so a term whose sign flips from fold to
// fold (marked) shows itself: its weight fits the sets at hand rather than a trait of fingers.
void CrossValidate(const Data& data, const Options& o) {
  struct Scheme {
    const char* name;
    std::vector<std::vector<int>> folds;  // the sets each fit leaves out
  };
  // Halves: the sets of even and of odd place in the list (both years and several sensors on each
  // side); then one fold per set.
  Scheme schemes[] = {{"halves", {{}, {}}}, {"leave one set out", {}}};
  for (const int s : data.sets) {
    schemes[0].folds[s % 2].push_back(s);
    schemes[1].folds.push_back({s});
  }
  PooledRates summary[std::size(schemes)];
  for (size_t k = 0; k < std::size(schemes); ++k) {
    const Scheme& scheme = schemes[k];
    std::vector<int> scores(data.comparisons.size(), 0);
    std::vector<Weights> foldWeights;
    for (const std::vector<int>& fold : scheme.folds) {
      foldWeights.push_back(FitWeights(data, o, fold, false));
      const std::vector<int> foldScores = ScoresOf(data, foldWeights.back());
      for (size_t c = 0; c < data.comparisons.size(); ++c) {
        if (std::find(fold.begin(), fold.end(), data.comparisons[c].set) != fold.end())
          scores[c] = foldScores[c];
      }
    }
    const std::string title =
        std::string("held out (") + scheme.name + "), each set scored by the fit without it:";
    summary[k] = PrintRates(title.c_str(), data, scores);
    std::printf("weights per fold (* : the sign differs between folds)\n");
    for (size_t t = 0; t < o.terms.size(); ++t) {
      const int term = o.terms[t];
      bool positive = false, negative = false;
      for (const Weights& w : foldWeights) positive |= w[term] > 0, negative |= w[term] < 0;
      std::printf("%2d%c", term, positive && negative ? '*' : ' ');
      for (const Weights& w : foldWeights) std::printf(" %8.3f", static_cast<double>(w[term]));
      std::printf("  %s\n", kTermNames[term]);
    }
    std::printf("\n");
  }
  for (size_t k = 0; k < std::size(schemes); ++k) {
    std::printf("held-out pooled (%s): EER %.2f%%, FMR100 %.2f%%, FMR1000 %.2f%%\n", schemes[k].name,
                100 * summary[k].rates.eer, 100 * summary[k].rates.fmr100, 100 * summary[k].rates.fmr1000);
  }
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--terms" && hasValue) {
      std::stringstream list(argv[++i]);
      std::string item;
      o.terms = {0};
      while (std::getline(list, item, ',')) {
        const int t = std::atoi(item.c_str());
        if (t <= 0 || t >= kScoreTerms) return false;
        if (std::find(o.terms.begin(), o.terms.end(), t) == o.terms.end()) o.terms.push_back(t);
      }
    } else if (a == "--hold-out" && hasValue) {
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        const int s = std::atoi(item.c_str());
        if (s < 0 || s >= samples::kSetCount) return false;
        o.heldOut.push_back(s);
      }
    } else if (a == "--cross-validate") {
      o.crossValidate = true;
    } else if (a == "--ridge" && hasValue) {
      o.ridge = std::atof(argv[++i]);
    } else if (a == "--rounds" && hasValue) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--tail" && hasValue) {
      o.tail = std::atof(argv[++i]);
    } else if (a == "--tail-weight" && hasValue) {
      o.tailWeight = std::atof(argv[++i]);
    } else if (!a.empty() && a[0] != '-') {
      o.dir = a;
    } else {
      return false;
    }
  }
  if (o.terms.empty()) {
    for (int t = 0; t < kScoreTerms; ++t) o.terms.push_back(t);
  }
  std::sort(o.terms.begin(), o.terms.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: vek_fit_score [--terms 1,2,...] [--hold-out 1,3,...] [--cross-validate] [--ridge L] "
                 "[--rounds R] [--tail F] [--tail-weight W] [data-dir]\n"
                 "--hold-out takes sample sets by number, 0 to %d:",
                 samples::kSetCount - 1);
    for (int s = 0; s < samples::kSetCount; ++s) std::fprintf(stderr, " %d %s", s, samples::kSets[s]);
    std::fprintf(stderr, "\n");
    return 2;
  }
  Data data;
  data.sets = samples::PresentSets(o.dir);
  if (data.sets.empty()) {
    std::printf("sample data not found in %s: nothing to fit\n", o.dir.string().c_str());
    return 0;
  }
  if (!Load(o, data)) return 1;
  std::printf("%zu comparisons, %zu alignments\n", data.comparisons.size(), data.roots.size());

  if (o.crossValidate) {
    CrossValidate(data, o);
    return 0;
  }
  const Weights fitted = FitWeights(data, o, o.heldOut, true);
  std::printf("\n  std::array<float, kScoreTerms> scoreWeights = {\n");
  for (int t = 0; t < kScoreTerms; ++t) {
    char value[32];
    std::snprintf(value, sizeof value, "%#.4gf,", static_cast<double>(fitted[t]));
    std::printf("      %-10s // %s\n", value, kTermNames[t]);
  }
  std::printf("  };\n\n");
  Report("current parameters.h weights:", data, vek::kParameters.scoreWeights);
  Report("fitted weights:", data, fitted);
  return 0;
}
