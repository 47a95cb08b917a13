// The benchmark's accuracy figures as SVG files a browser opens: for one set of genuine and impostor
// scores, the DET curve (FNMR against FMR over every threshold, both axes logarithmic, the library's
// three threshold constants marked; its title names FMR100 and FMR1000 as what they are, FNMR at FMR
// 1% and 0.1%) and the histograms of the two kinds of score (shares on a logarithmic axis, so that
// the few impostors above the thresholds show; threshold labels clear of the lines). The rates come
// from the same functions as the benchmark's table, so the figures and the table agree. Plain SVG
// text, written by hand. Single-threaded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vek::bench {

struct ScoreSet {
  std::string name;  // a set's folder name, or "pooled"; also the files' names
  std::vector<int> genuine, impostor;
};

// The two figures as SVG text.
std::string DetCurveSvg(const ScoreSet& set);
std::string ScoreHistogramSvg(const ScoreSet& set);

// Writes DIR/det-NAME.svg and DIR/histogram-NAME.svg for every set, making DIR when it is missing.
// False with `error` set when a file cannot be written.
bool WriteScoreFigures(const std::filesystem::path& dir, const std::vector<ScoreSet>& sets,
                       std::string& error);

}  // namespace vek::bench
