// The options that several commands share, read with their ranges and defaults. Portable; main thread.
#pragma once

#include <climits>
#include <optional>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "thresholds.h"

namespace quenfel::cli {

inline std::optional<int> DeviceOption(const Arguments& args, std::string& error) {
  return args.Integer("device", 1, 1, 1000, error);
}

inline std::optional<double> FingerWaitOption(const Arguments& args, double fallback, std::string& error) {
  return args.Decimal("wait-finger", fallback, 0, 3600, error);
}

inline std::optional<int> ThresholdOption(const Arguments& args, std::string& error) {
  return args.Integer("threshold", kDefaultThreshold, 0, INT_MAX, error);
}

inline std::string GalleryOption(const Arguments& args) {
  return args.Text("gallery").value_or(kDefaultGallery);
}

}  // namespace quenfel::cli
