// Summaries of measured times (see timing.h). Main thread.
#include "timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace quenfel::cli {

Summary Summarise(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const auto rank = [&](double fraction) {
    const size_t r = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(r, 1, values.size()) - 1];
  };
  s.total = std::accumulate(values.begin(), values.end(), 0.0);
  s.mean = s.total / static_cast<double>(values.size());
  s.median = rank(0.5);
  s.p99 = rank(0.99);
  s.max = values.back();
  return s;
}

std::string FormatMilliseconds(double ms) {
  char text[32];
  if (ms >= 100)
    std::snprintf(text, sizeof text, "%.0f ms", ms);
  else if (ms >= 1)
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  else
    std::snprintf(text, sizeof text, "%.3f ms", ms);
  return text;
}

}  // namespace quenfel::cli
