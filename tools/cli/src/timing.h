// Timing of the tool's commands: a monotonic stopwatch and the summary of a series of measurements
// (mean, median, 99th percentile, slowest). Portable; main thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quenfel::cli {

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }
  double Seconds() const { return Milliseconds() / 1000.0; }

 private:
  std::chrono::steady_clock::time_point start_;
};

struct Summary {
  size_t count = 0;
  double mean = 0, median = 0, p99 = 0, max = 0, total = 0;
};

// Percentiles by the nearest-rank rule, so that the 99th of 100 values is the second slowest.
Summary Summarise(std::vector<double> values);

// "12.3 ms" with a precision that suits the value (0.0123 ms for sub-microsecond work).
std::string FormatMilliseconds(double ms);

}  // namespace quenfel::cli
