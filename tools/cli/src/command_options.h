// The options that several commands share, read with their ranges and defaults. Portable; main thread.
#pragma once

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

// Scores run from 0 to 1000: a threshold above 1000 would refuse every pair without saying so.
inline std::optional<int> ThresholdOption(const Arguments& args, std::string& error) {
  return args.Integer("threshold", kDefaultThreshold, 0, 1000, error);
}

// The file that --out names, `fallback` when the option is absent; an empty name is refused here, where
// the message can say what is wrong, instead of failing later as a file without a name.
inline std::optional<std::string> OutFileOption(const Arguments& args, const std::string& fallback,
                                                std::string& error) {
  const std::optional<std::string> out = args.Text("out");
  if (!out) return fallback;
  if (out->empty()) {
    error = "--out needs a file name (it was given an empty one)";
    return std::nullopt;
  }
  return out;
}

inline std::string GalleryOption(const Arguments& args) {
  return args.Text("gallery").value_or(kDefaultGallery);
}

}  // namespace quenfel::cli
