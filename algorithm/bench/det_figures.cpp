// DET curves and score histograms as SVG (see det_figures.h). Single-threaded.
#include "det_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "sample_sets.h"
#include "vek_algorithm.h"

namespace vek::bench {
namespace {

using samples::Fmr;
using samples::Fnmr;

// Figure geometry, in SVG user units (px).
constexpr double kWidth = 640, kHeight = 520;
constexpr double kLeft = 84, kRight = 24, kTop = 60, kBottom = 64;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;
constexpr int kBinWidth = 20;  // score points per histogram bar (the last bar also holds 1000)
constexpr int kBins = 1000 / kBinWidth;

struct Threshold {
  int score;
  const char* label;
  const char* colour;
};
constexpr Threshold kThresholds[] = {{VEK_THRESHOLD_FMR_1_PERCENT, "FMR 1%", "#d62728"},
                                     {VEK_THRESHOLD_FMR_0_1_PERCENT, "FMR 0.1%", "#ff7f0e"},
                                     {VEK_THRESHOLD_FMR_0_01_PERCENT, "FMR 0.01%", "#9467bd"}};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A rate as a percentage for axis labels: 0.001 -> "0.1%".
std::string Percent(double rate) { return Format("%g", rate * 100) + "%"; }

std::string Header(const std::string& title, const std::string& subtitle) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Format("%.0f", kWidth) + "\" height=\"" + Format("%.0f", kHeight) + "\" viewBox=\"0 0 " +
         Format("%.0f", kWidth) + " " + Format("%.0f", kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
         "<text x=\"" +
         Format("%.0f", kLeft) + "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" + Escaped(title) +
         "</text>\n<text x=\"" + Format("%.0f", kLeft) + "\" y=\"40\" fill=\"#444\">" + Escaped(subtitle) +
         "</text>\n<rect x=\"" + Format("%.1f", kLeft) + "\" y=\"" + Format("%.1f", kTop) + "\" width=\"" +
         Format("%.1f", kPlotWidth) + "\" height=\"" + Format("%.1f", kPlotHeight) +
         "\" fill=\"none\" stroke=\"black\"/>\n";
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const std::string& extra = "") {
  return "<text x=\"" + Format("%.1f", x) + "\" y=\"" + Format("%.1f", y) + "\" text-anchor=\"" + anchor +
         "\"" + extra + ">" + Escaped(text) + "</text>\n";
}

std::string LineElement(double x0, double y0, double x1, double y1, const std::string& style) {
  return "<line x1=\"" + Format("%.1f", x0) + "\" y1=\"" + Format("%.1f", y0) + "\" x2=\"" +
         Format("%.1f", x1) + "\" y2=\"" + Format("%.1f", y1) + "\" " + style + "/>\n";
}

// A logarithmic axis from 10^lowest to 1: rates below its floor (0 included) sit on the floor.
struct LogAxis {
  int lowest;  // decade exponent, negative
  double Fraction(double rate) const {
    const double clamped = std::max(rate, std::pow(10.0, lowest));
    return (std::log10(clamped) - lowest) / -lowest;
  }
};

// The lowest decade that holds one comparison in `count`: 1 of 2,880 needs 10^-4.
LogAxis AxisFor(size_t count) {
  const double smallest = 1.0 / static_cast<double>(std::max<size_t>(count, 10));
  return {std::max(-7, static_cast<int>(std::floor(std::log10(smallest))))};
}

std::string Sorted(const ScoreSet& set, std::vector<int>& genuine, std::vector<int>& impostor) {
  genuine = set.genuine;
  impostor = set.impostor;
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  return std::to_string(genuine.size()) + " genuine, " + std::to_string(impostor.size()) +
         " impostor comparisons";
}

}  // namespace

std::string DetCurveSvg(const ScoreSet& set) {
  std::vector<int> genuine, impostor;
  const std::string counts = Sorted(set, genuine, impostor);
  if (genuine.empty() || impostor.empty()) {
    return Header(set.name + ": DET curve", counts + ": nothing to draw") + "</svg>\n";
  }
  const samples::Rates rates = samples::ComputeRates(genuine, impostor);
  // FMR100 and FMR1000 are false non-match rates: the title says so rather than use their short names.
  std::string svg = Header(set.name + ": DET curve, EER " + Format("%.2f", 100 * rates.eer) +
                               "%, FNMR at FMR 1% " + Format("%.2f", 100 * rates.fmr100) +
                               "%, FNMR at FMR 0.1% " + Format("%.2f", 100 * rates.fmr1000) + "%",
                           counts + "; a rate of 0 lies on the axis");
  const LogAxis xAxis = AxisFor(impostor.size()), yAxis = AxisFor(genuine.size());
  const auto x = [&](double fmr) { return kLeft + xAxis.Fraction(fmr) * kPlotWidth; };
  const auto y = [&](double fnmr) { return kTop + (1 - yAxis.Fraction(fnmr)) * kPlotHeight; };

  for (int decade = xAxis.lowest; decade <= 0; ++decade) {
    const double at = x(std::pow(10.0, decade));
    svg += LineElement(at, kTop, at, kTop + kPlotHeight, "stroke=\"#ddd\"");
    svg += Text(at, kTop + kPlotHeight + 16, Percent(std::pow(10.0, decade)), "middle");
  }
  for (int decade = yAxis.lowest; decade <= 0; ++decade) {
    const double at = y(std::pow(10.0, decade));
    svg += LineElement(kLeft, at, kLeft + kPlotWidth, at, "stroke=\"#ddd\"");
    svg += Text(kLeft - 6, at + 4, Percent(std::pow(10.0, decade)), "end");
  }
  svg += Text(kLeft + kPlotWidth / 2, kHeight - 20, "FMR: impostor comparisons at or above the threshold",
              "middle");
  svg += Text(20, kTop + kPlotHeight / 2, "FNMR: genuine comparisons below the threshold", "middle",
              " transform=\"rotate(-90 20 " + Format("%.1f", kTop + kPlotHeight / 2) + ")\"");

  // Every threshold from above the scale down to 0: FMR grows and FNMR falls, so the points run
  // left to right and top to bottom.
  svg += "<polyline class=\"det\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"";
  std::string last;
  for (int t = 1001; t >= 0; --t) {
    const std::string point = Format("%.2f", x(Fmr(impostor, t))) + "," + Format("%.2f", y(Fnmr(genuine, t)));
    if (point != last) svg += point + " ";
    last = point;
  }
  svg += "\"/>\n";

  double legendY = kTop + kPlotHeight - 12 - 18 * (std::size(kThresholds) - 1);
  for (const Threshold& th : kThresholds) {
    const double fmr = Fmr(impostor, th.score), fnmr = Fnmr(genuine, th.score);
    svg += "<g class=\"threshold\" data-threshold=\"" + std::to_string(th.score) + "\">\n";
    svg += "<circle cx=\"" + Format("%.2f", x(fmr)) + "\" cy=\"" + Format("%.2f", y(fnmr)) +
           "\" r=\"5\" fill=\"" + th.colour + "\"/>\n";
    svg += "<circle cx=\"" + Format("%.1f", kLeft + 14) + "\" cy=\"" + Format("%.1f", legendY - 4) +
           "\" r=\"5\" fill=\"" + th.colour + "\"/>\n";
    svg += Text(kLeft + 24, legendY,
                "threshold " + std::to_string(th.score) + " (" + th.label + "): FMR " +
                    Format("%.2f", 100 * fmr) + "%, FNMR " + Format("%.2f", 100 * fnmr) + "%");
    svg += "</g>\n";
    legendY += 18;
  }
  return svg + "</svg>\n";
}

std::string ScoreHistogramSvg(const ScoreSet& set) {
  std::vector<int> genuine, impostor;
  const std::string counts = Sorted(set, genuine, impostor);
  const auto binsOf = [](const std::vector<int>& scores) {
    std::vector<int> bins(kBins, 0);
    for (const int s : scores) ++bins[static_cast<size_t>(std::clamp(s / kBinWidth, 0, kBins - 1))];
    return bins;
  };
  const std::vector<int> genuineBins = binsOf(genuine), impostorBins = binsOf(impostor);
  const auto share = [](int count, size_t total) {
    return total == 0 ? 0.0 : static_cast<double>(count) / total;
  };

  // A logarithmic share axis down to the decade of one comparison of the larger kind: the few
  // impostors above the thresholds, which set them, show as bars as well as the bulk does.
  std::string svg =
      Header(set.name + ": score histograms", counts + "; bars of " + std::to_string(kBinWidth) +
                                                  " score points, share of each kind (logarithmic)");
  const LogAxis axis = AxisFor(std::max(genuine.size(), impostor.size()));
  const auto x = [](double score) { return kLeft + score / 1000 * kPlotWidth; };
  const auto y = [&](double part) { return kTop + (1 - axis.Fraction(part)) * kPlotHeight; };
  for (int decade = axis.lowest; decade <= 0; ++decade) {
    const double part = std::pow(10.0, decade);
    svg += LineElement(kLeft, y(part), kLeft + kPlotWidth, y(part), "stroke=\"#ddd\"");
    svg += Text(kLeft - 6, y(part) + 4, Percent(part), "end");
  }
  for (int score = 0; score <= 1000; score += 100)
    svg += Text(x(score), kTop + kPlotHeight + 16, std::to_string(score), "middle");
  svg += Text(kLeft + kPlotWidth / 2, kHeight - 20, "score (Match2Fp)", "middle");

  const double barWidth = x(kBinWidth) - x(0);
  const auto bars = [&](const std::vector<int>& bins, size_t total, const char* kind, const char* colour,
                        double offset) {
    std::string out;
    for (int b = 0; b < kBins; ++b) {
      const int count = bins[static_cast<size_t>(b)];
      const double top = count == 0 ? kTop + kPlotHeight : y(share(count, total));
      out += "<rect class=\"" + std::string(kind) + "\" data-count=\"" + std::to_string(count) +
             "\" data-from=\"" + std::to_string(b * kBinWidth) + "\" x=\"" +
             Format("%.2f", x(b * kBinWidth) + offset) + "\" y=\"" + Format("%.2f", top) + "\" width=\"" +
             Format("%.2f", barWidth / 2) + "\" height=\"" + Format("%.2f", kTop + kPlotHeight - top) +
             "\" fill=\"" + colour + "\"/>\n";
    }
    return out;
  };
  svg += bars(impostorBins, impostor.size(), "impostor", "#d62728", 0);
  svg += bars(genuineBins, genuine.size(), "genuine", "#1f77b4", barWidth / 2);

  // The thresholds lie close together: every label stands right of the last dashed line, on a row
  // of its own, joined to its line by a dotted leader, so that no line runs through a label.
  int lastScore = 0;
  for (const Threshold& th : kThresholds) lastScore = std::max(lastScore, th.score);
  double labelY = kTop + 16;
  for (const Threshold& th : kThresholds) {
    const std::string colour = th.colour;
    svg += "<g class=\"threshold\" data-threshold=\"" + std::to_string(th.score) + "\">\n";
    svg += LineElement(x(th.score), kTop, x(th.score), kTop + kPlotHeight,
                       "stroke=\"" + colour + "\" stroke-dasharray=\"4 3\"");
    svg += LineElement(x(th.score), labelY - 4, x(lastScore) + 6, labelY - 4,
                       "stroke=\"" + colour + "\" stroke-dasharray=\"1 2\"");
    svg += Text(x(lastScore) + 8, labelY, std::to_string(th.score) + " (" + th.label + ")", "start",
                " class=\"threshold-label\" fill=\"" + colour + "\"");
    svg += "</g>\n";
    labelY += 16;
  }
  const double legendX = kLeft + kPlotWidth - 190;
  svg += "<rect x=\"" + Format("%.1f", legendX) + "\" y=\"" + Format("%.1f", kTop + 60) +
         "\" width=\"10\" height=\"10\" fill=\"#d62728\"/>\n" +
         Text(legendX + 16, kTop + 69, "impostor (different fingers)");
  svg += "<rect x=\"" + Format("%.1f", legendX) + "\" y=\"" + Format("%.1f", kTop + 78) +
         "\" width=\"10\" height=\"10\" fill=\"#1f77b4\"/>\n" +
         Text(legendX + 16, kTop + 87, "genuine (one finger)");
  return svg + "</svg>\n";
}

bool WriteScoreFigures(const std::filesystem::path& dir, const std::vector<ScoreSet>& sets,
                       std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  for (const ScoreSet& set : sets) {
    for (const auto& [prefix, svg] :
         {std::pair<std::string, std::string>{"det-", DetCurveSvg(set)},
          std::pair<std::string, std::string>{"histogram-", ScoreHistogramSvg(set)}}) {
      const std::filesystem::path path = dir / (prefix + set.name + ".svg");
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << svg;
      out.close();
      if (!out) {
        error = path.string() + " cannot be written";
        return false;
      }
    }
  }
  return true;
}

}  // namespace vek::bench
