// The commands `extract`, `match` and `convert`, which work on files and need no scanner. Templates
// are the driver's 512-byte files or standard minutiae records, which the algorithm library reads and
// writes (VEK_DLL_DORVE's record exports; Quenfel.dll does not pass them on). Main thread.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "fingerprint_files.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "timing.h"
#include "vek_algorithm.h"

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

// A standard minutiae record's first finger view as a template; says which format it read.
int ReadRecordFile(std::string_view command, const std::string& path, TemplateFormat format,
                   Template& featureTemplate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Report(kError, command, path + " cannot be opened");
  std::vector<uint8_t> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (record.empty()) return Report(kError, command, path + " cannot be read");
  const auto size = static_cast<int32_t>(record.size());
  const int32_t result = format == TemplateFormat::kIso
                             ? IsoRecordToTemplate(record.data(), size, 0, featureTemplate.data())
                             : AnsiRecordToTemplate(record.data(), size, 0, featureTemplate.data());
  if (result < 0) return Report(kError, command, path + " " + RecordProblem(result));
  // The library keeps at most a template's worth from a larger view: say when it left some out.
  std::printf("%s\n", RecordReadLine(path, format, result, RecordViewMinutiae(record, format)).c_str());
  return kSuccess;
}

// A template from a template file or a minutiae record, or extracted from an image file.
int LoadOrExtract(std::string_view command, const std::string& path, Template& featureTemplate) {
  const FingerprintFile file = InspectFingerprintFile(path);
  if (file.kind == FingerprintFileKind::kIsoRecord) {
    return ReadRecordFile(command, path, TemplateFormat::kIso, featureTemplate);
  }
  if (file.kind == FingerprintFileKind::kAnsiRecord) {
    return ReadRecordFile(command, path, TemplateFormat::kAnsi, featureTemplate);
  }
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

// Writes a template in `format`: the driver's template file, or a record of its minutiae.
int WriteTemplateAs(std::string_view command, Template& featureTemplate, TemplateFormat format,
                    const std::string& outPath) {
  if (format == TemplateFormat::kVek) {
    if (QFSaveFeatureToFile(featureTemplate.data(), outPath.c_str()) != 1)
      return Report(kError, command, outPath + " cannot be written");
    return kSuccess;
  }
  std::vector<uint8_t> record(VEK_RECORD_MAX_SIZE);
  const int32_t length =
      format == TemplateFormat::kIso
          ? TemplateToIsoRecord(featureTemplate.data(), record.data(), static_cast<int32_t>(record.size()))
          : TemplateToAnsiRecord(featureTemplate.data(), record.data(), static_cast<int32_t>(record.size()));
  if (length < 0) {
    return Report(kError, command,
                  std::string("the template cannot be written as an ") + FormatDescription(format) +
                      " (result " + std::to_string(length) + ")");
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(record.data()), length);
  out.close();
  if (!out) return Report(kError, command, outPath + " cannot be written");
  return kSuccess;
}

// --format: `fallback` when absent (nullopt fallback: the option is needed).
std::optional<TemplateFormat> FormatOption(const Arguments& args, std::optional<TemplateFormat> fallback,
                                           std::string& error) {
  const std::optional<std::string> text = args.Text("format");
  if (!text) {
    if (!fallback) error = "--format is needed: vek, iso or ansi";
    return fallback;
  }
  const std::optional<TemplateFormat> format = ParseTemplateFormat(*text);
  if (!format) error = "--format takes vek, iso or ansi (it was given \"" + *text + "\")";
  return format;
}

const char* FormatWord(TemplateFormat format) {
  return format == TemplateFormat::kIso
             ? "an ISO/IEC 19794-2:2005 record"
             : (format == TemplateFormat::kAnsi ? "an ANSI/INCITS 378-2004 record" : "a template file");
}

}  // namespace

int RunExtract(const Arguments& args) {
  const std::string& imagePath = args.Positionals()[0];
  const std::string& outPath = args.Positionals()[1];
  std::string error;
  const std::optional<TemplateFormat> format = FormatOption(args, TemplateFormat::kVek, error);
  if (!format) return Report(kError, "extract", error);
  Image image;
  if (const int status = LoadImage("extract", imagePath, image); status != kSuccess) return status;
  Template featureTemplate{};
  const Stopwatch watch;
  if (QFExtract(image.data(), featureTemplate.data()) == 0)
    return Report(kNegative, "extract", "no usable fingerprint in " + imagePath);
  const double ms = watch.Milliseconds();
  if (const int status = WriteTemplateAs("extract", featureTemplate, *format, outPath); status != kSuccess)
    return status;
  const TemplateSummary summary = SummariseTemplate(featureTemplate.data());
  std::printf("template of %s written to %s as %s (extraction %s", imagePath.c_str(), outPath.c_str(),
              FormatWord(*format), FormatMilliseconds(ms).c_str());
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

int RunConvert(const Arguments& args) {
  const std::string& inPath = args.Positionals()[0];
  const std::string& outPath = args.Positionals()[1];
  std::string error;
  const std::optional<TemplateFormat> format = FormatOption(args, std::nullopt, error);
  if (!format) return Report(kError, "convert", error);
  Template featureTemplate{};
  if (const int status = LoadOrExtract("convert", inPath, featureTemplate); status != kSuccess) return status;
  if (const int status = WriteTemplateAs("convert", featureTemplate, *format, outPath); status != kSuccess)
    return status;
  const TemplateSummary summary = SummariseTemplate(featureTemplate.data());
  std::printf("%s written to %s as %s", inPath.c_str(), outPath.c_str(), FormatWord(*format));
  if (summary.known) std::printf(" (%d minutiae)", summary.minutiae);
  std::printf("\n");
  return kSuccess;
}

}  // namespace quenfel::cli
