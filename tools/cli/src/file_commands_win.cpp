// The commands `extract` and `match`, which work on files and need no scanner. Main thread.
#include <cstdio>
#include <string>

#include "command_options.h"
#include "commands.h"
#include "fingerprint_files.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "timing.h"

namespace quenfel::cli {

int LoadImage(std::string_view command, const std::string& path, Image& image) {
  const FingerprintFile file = InspectFingerprintFile(path);
  if (file.kind != FingerprintFileKind::kImage) {
    return Report(kError, command,
                  path + " " + (file.problem.empty() ? "is a template, not an image" : file.problem));
  }
  if (QFLoadFingerFromFile(path.c_str(), image.data()) != 1)
    return Report(kError, command, path + " cannot be opened");
  return kSuccess;
}

bool ReadTemplateFile(const std::string& path, Template& featureTemplate, std::string& problem) {
  const FingerprintFile file = InspectFingerprintFile(path);
  if (file.kind != FingerprintFileKind::kTemplate) {
    problem = file.problem.empty() ? "is an image, not a template" : file.problem;
    return false;
  }
  if (QFLoadFeatureFromFile(path.c_str(), featureTemplate.data()) != 1) {
    problem = "cannot be opened";
    return false;
  }
  // The library scores an invalid template 0 against everything, itself included, and a valid one
  // (every template it extracts holds minutiae) above 0 against itself: that tells the two apart
  // through the exported interface, checksum and ranges included.
  if (!SummariseTemplate(featureTemplate.data()).known ||
      QFIdentify(featureTemplate.data(), featureTemplate.data()) <= 0) {
    problem = "is not a valid template (damaged, or not made by this algorithm library)";
    return false;
  }
  return true;
}

namespace {

// A template from a template file, or extracted from an image file.
int LoadOrExtract(std::string_view command, const std::string& path, Template& featureTemplate) {
  const FingerprintFile file = InspectFingerprintFile(path);
  if (file.kind == FingerprintFileKind::kTemplate) {
    std::string problem;
    if (!ReadTemplateFile(path, featureTemplate, problem))
      return Report(kError, command, path + " " + problem);
    return kSuccess;
  }
  if (file.kind != FingerprintFileKind::kImage) return Report(kError, command, path + " " + file.problem);
  Image image;
  if (const int status = LoadImage(command, path, image); status != kSuccess) return status;
  const Stopwatch watch;
  if (QFExtract(image.data(), featureTemplate.data()) == 0)
    return Report(kNegative, command, "no usable fingerprint in " + path);
  std::printf("%s: template extracted in %s\n", path.c_str(),
              FormatMilliseconds(watch.Milliseconds()).c_str());
  return kSuccess;
}

}  // namespace

int RunExtract(const Arguments& args) {
  const std::string& imagePath = args.Positionals()[0];
  const std::string& outPath = args.Positionals()[1];
  Image image;
  if (const int status = LoadImage("extract", imagePath, image); status != kSuccess) return status;
  Template featureTemplate{};
  const Stopwatch watch;
  if (QFExtract(image.data(), featureTemplate.data()) == 0)
    return Report(kNegative, "extract", "no usable fingerprint in " + imagePath);
  const double ms = watch.Milliseconds();
  if (QFSaveFeatureToFile(featureTemplate.data(), outPath.c_str()) != 1)
    return Report(kError, "extract", outPath + " cannot be written");
  const TemplateSummary summary = SummariseTemplate(featureTemplate.data());
  std::printf("template of %s written to %s (extraction %s", imagePath.c_str(), outPath.c_str(),
              FormatMilliseconds(ms).c_str());
  if (summary.known) std::printf(", %d minutiae, quality %d", summary.minutiae, summary.quality);
  std::printf(")\n");
  return kSuccess;
}

int RunMatch(const Arguments& args) {
  std::string error;
  const std::optional<int> threshold = ThresholdOption(args, error);
  if (!threshold) return Report(kError, "match", error);
  Template a{}, b{};
  if (const int status = LoadOrExtract("match", args.Positionals()[0], a); status != kSuccess) return status;
  if (const int status = LoadOrExtract("match", args.Positionals()[1], b); status != kSuccess) return status;
  const Stopwatch watch;
  const int score = QFIdentify(a.data(), b.data());
  const double ms = watch.Milliseconds();
  const bool match = score >= *threshold;
  std::printf("score %d (threshold %d, compared in %s): %s\n", score, *threshold,
              FormatMilliseconds(ms).c_str(), match ? "match" : "no match");
  return match ? kSuccess : kNegative;
}

}  // namespace quenfel::cli
