// The commands that take fingers from the scanner: `capture`, `enroll`, `verify` and `identify`. Main
// thread, which opens the scanner and makes every driver call.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "fingerprint_files.h"
#include "png_file.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "timing.h"
#include "vek_algorithm.h"

namespace quenfel::cli {
namespace {

namespace fs = std::filesystem;

std::string TemplatePath(const std::string& gallery, const std::string& name) {
  return (fs::path(gallery) / (name + ".tpl")).string();
}

void PrintImpression(const char* label, const Impression& impression) {
  const TemplateSummary summary = SummariseTemplate(impression.featureTemplate.data());
  std::printf("%s: captured in %s, template in %s", label, FormatMilliseconds(impression.captureMs).c_str(),
              FormatMilliseconds(impression.extractMs).c_str());
  if (summary.known) std::printf(" (%d minutiae, quality %d)", summary.minutiae, summary.quality);
  std::printf("\n");
}

// Loads the enrolled template of NAME after checking the name and the file.
int LoadEnrolled(std::string_view command, const std::string& gallery, const std::string& name, Template& t) {
  std::string problem;
  if (!IsValidEnrolName(name, problem))
    return Report(kError, command, "\"" + name + "\" is not a valid name: " + problem);
  const std::string path = TemplatePath(gallery, name);
  if (ReadTemplateFile(path, t, problem)) return kSuccess;
  // No template file at all: not enrolled. A template file whose bytes are damaged: enrolled, but
  // unusable until enrolled again.
  if (InspectFingerprintFile(path).kind != FingerprintFileKind::kTemplate)
    return Report(kError, command,
                  "\"" + name + "\" is not enrolled in " + gallery + " (" + path + " " + problem + ")");
  return Report(kError, command, path + " " + problem + ": enroll \"" + name + "\" again");
}

// Whether enrolment can save into `gallery`: an existing folder, or one that enroll may make itself
// (`make`), which is the last level only. A missing parent is refused rather than made: a mistyped
// path would otherwise grow a tree of folders that nobody asked for.
bool CheckGalleryFolder(const std::string& gallery, bool& make, std::string& error) {
  std::error_code fsError;
  make = false;
  if (gallery.empty()) {
    error = "--gallery needs a folder name (it was given an empty one)";
    return false;
  }
  if (fs::is_directory(gallery, fsError)) return true;
  if (fs::exists(gallery, fsError)) {
    error = "the gallery " + gallery + " is a file, not a folder";
    return false;
  }
  fs::path folder = fs::path(gallery);
  if (!folder.has_filename()) folder = folder.parent_path();  // "a\b\" names folder b
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, fsError)) {
    error = "the gallery folder " + gallery + " cannot be made: its parent folder " + parent.string() +
            " does not exist (enroll makes the gallery folder itself, not the folders above it)";
    return false;
  }
  make = true;
  return true;
}

// Opens the scanner and takes one impression, for verify and identify.
int ProbeImpression(std::string_view command, const Arguments& args, Impression& probe) {
  std::string error;
  const std::optional<int> device = DeviceOption(args, error);
  const std::optional<double> wait = FingerWaitOption(args, kDefaultFingerWaitSeconds, error);
  if (!device || !wait) return Report(kError, command, error);
  const std::unique_ptr<Scanner> scanner = Scanner::Open(*device, nullptr, error);
  if (!scanner) return Report(kError, command, error);
  const int status = TakeImpression(*scanner, *wait, probe, error);
  if (status != kSuccess) return Report(status, command, error);
  PrintImpression("probe", probe);
  return kSuccess;
}

}  // namespace

int RunCapture(const Arguments& args) {
  std::string error;
  const std::optional<int> device = DeviceOption(args, error);
  const std::optional<double> wait = FingerWaitOption(args, 0, error);
  const std::optional<std::string> outOption = OutFileOption(args, kDefaultCaptureFile, error);
  if (!device || !wait || !outOption) return Report(kError, "capture", error);
  const std::string& out = *outOption;

  const Stopwatch openWatch;
  const std::unique_ptr<Scanner> scanner = Scanner::Open(*device, nullptr, error);
  if (!scanner) return Report(kError, "capture", error);
  std::printf("%s opened in %s\n", scanner->Describe().c_str(),
              FormatMilliseconds(openWatch.Milliseconds()).c_str());
  if (args.Has("wait-finger")) {
    const Stopwatch waitWatch;
    const WaitResult result = scanner->WaitFor(true, *wait, "waiting for a finger on the plate");
    if (result != WaitResult::kDone) {
      return Report(result == WaitResult::kTimedOut ? kNegative : kError, "capture",
                    DescribeWait(result, *wait, true));
    }
    std::printf("finger on the plate after %s\n", FormatMilliseconds(waitWatch.Milliseconds()).c_str());
  }
  Image image;
  double ms = 0;
  if (!scanner->Capture(image, ms))
    return Report(kError, "capture", DescribeWait(WaitResult::kNoFrames, 0, true));
  const bool finger = QFDetectFinger(image.data()) == 1;
  if (HasPngExtension(out)) {
    if (!WritePng(out, QUENFEL_IMAGE_WIDTH, QUENFEL_IMAGE_HEIGHT, 1, image.data(), error))
      return Report(kError, "capture", out + " " + error);
  } else if (QFSaveFingerToFile(image.data(), out.c_str()) != 1) {
    return Report(kError, "capture", out + " cannot be written");
  }
  std::printf("captured in %s (%s), saved to %s\n", FormatMilliseconds(ms).c_str(),
              finger ? "a finger on the plate" : "no finger on the plate", out.c_str());
  return kSuccess;
}

struct MergedEnrolment {
  bool merged = false;
  Template featureTemplate{};
  std::string impressions;  // "1, 2, 3": the impressions merged, numbered from 1
  int minutiae = 0;
};

// Up to VEK_MERGE_MAX_TEMPLATES impressions, those agreeing best with the others, merged into one
// template by the algorithm library (MergeTemplates): it covers more of the finger than any one
// impression and keeps the minutiae they agree on. An impression the library refuses as not matching
// is left out and the rest merged again; with fewer than two left, nothing is merged.
MergedEnrolment MergeImpressions(const std::vector<Impression>& impressions,
                                 const std::vector<std::vector<int>>& scores) {
  std::vector<size_t> chosen(impressions.size());
  for (size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  const auto sum = [&](size_t i) {
    long long total = 0;
    for (size_t j = 0; j < scores.size(); ++j) total += scores[i][j];
    return total;
  };
  std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) { return sum(a) > sum(b); });
  if (chosen.size() > VEK_MERGE_MAX_TEMPLATES) chosen.resize(VEK_MERGE_MAX_TEMPLATES);
  std::sort(chosen.begin(), chosen.end());
  MergedEnrolment out;
  if (chosen.size() < 2) return out;
  while (chosen.size() >= 2) {
    std::vector<uint8_t> joined;
    for (const size_t i : chosen)
      joined.insert(joined.end(), impressions[i].featureTemplate.begin(),
                    impressions[i].featureTemplate.end());
    int32_t refused = -1;
    const int32_t result = MergeTemplates(joined.data(), static_cast<int32_t>(chosen.size()),
                                          out.featureTemplate.data(), &refused);
    if (result > 0) {
      out.merged = true;
      out.minutiae = result;
      for (size_t k = 0; k < chosen.size(); ++k)
        out.impressions += (k ? ", " : "") + std::to_string(chosen[k] + 1);
      return out;
    }
    if (result != VEK_MERGE_NO_MATCH || refused < 0 || static_cast<size_t>(refused) >= chosen.size()) break;
    std::printf("impression %zu does not match the others well enough to merge: left out\n",
                chosen[static_cast<size_t>(refused)] + 1);
    chosen.erase(chosen.begin() + refused);
  }
  std::printf("the impressions could not be merged: the one agreeing best is kept\n");
  return out;
}

int RunEnroll(const Arguments& args) {
  const std::string& name = args.Positionals()[0];
  std::string error;
  if (!IsValidEnrolName(name, error))
    return Report(kError, "enroll", "\"" + name + "\" is not a valid name: " + error);
  const std::optional<int> device = DeviceOption(args, error);
  const std::optional<int> samples = args.Integer("samples", kDefaultSamples, 1, 20, error);
  const std::optional<double> wait = FingerWaitOption(args, kDefaultFingerWaitSeconds, error);
  const std::optional<int> threshold = ThresholdOption(args, error);
  if (!device || !samples || !wait || !threshold) return Report(kError, "enroll", error);
  const std::string gallery = GalleryOption(args);
  std::error_code fsError;
  bool makeGallery = false;
  if (!CheckGalleryFolder(gallery, makeGallery, error)) return Report(kError, "enroll", error);

  const std::unique_ptr<Scanner> scanner = Scanner::Open(*device, nullptr, error);
  if (!scanner) return Report(kError, "enroll", error);
  std::vector<Impression> impressions(static_cast<size_t>(*samples));
  for (size_t i = 0; i < impressions.size(); ++i) {
    if (i > 0) {
      // A new impression needs the finger lifted; a finger left on the plate is taken again after the
      // wait, so a scanner that never sees the plate empty (or a patient user) still goes on.
      const WaitResult lifted = scanner->WaitFor(
          false, kDefaultLiftSeconds, "lift the finger and place it again", "taking the next impression");
      if (lifted == WaitResult::kNoFrames || lifted == WaitResult::kInterrupted)
        return Report(kError, "enroll", DescribeWait(lifted, 0, false));
    }
    const int status = TakeImpression(*scanner, *wait, impressions[i], error);
    if (status != kSuccess)
      return Report(status, "enroll", "impression " + std::to_string(i + 1) + ": " + error);
    PrintImpression(("impression " + std::to_string(i + 1) + "/" + std::to_string(*samples)).c_str(),
                    impressions[i]);
  }

  // Every impression against every other: the one that agrees best must match at least one other,
  // or the impressions were of different fingers or too poor to tell.
  const size_t n = impressions.size();
  std::vector<std::vector<int>> scores(n, std::vector<int>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j)
        scores[i][j] =
            QFIdentify(impressions[i].featureTemplate.data(), impressions[j].featureTemplate.data());
  const size_t best = ChooseConsensus(scores);
  bool agrees = n == 1;
  for (size_t j = 0; j < n; ++j) {
    if (j == best) continue;
    std::printf("score of impression %zu against %zu: %d\n", best + 1, j + 1, scores[best][j]);
    agrees = agrees || scores[best][j] >= *threshold;
  }
  if (!agrees) {
    return Report(kNegative, "enroll",
                  "the impressions do not match each other (threshold " + std::to_string(*threshold) +
                      "): enroll again with the same finger, pressed flat");
  }
  const MergedEnrolment merged = MergeImpressions(impressions, scores);
  if (makeGallery) {
    if (!fs::create_directory(gallery, fsError) && !fs::is_directory(gallery, fsError))
      return Report(kError, "enroll", "cannot make the gallery folder " + gallery);
    std::printf("made the gallery folder %s\n", gallery.c_str());
  }
  const std::string templatePath = TemplatePath(gallery, name);
  const std::string imagePath = (fs::path(gallery) / (name + ".bmp")).string();
  const bool replacing = fs::exists(templatePath, fsError);
  Template kept = merged.merged ? merged.featureTemplate : impressions[best].featureTemplate;
  if (QFSaveFeatureToFile(kept.data(), templatePath.c_str()) != 1)
    return Report(kError, "enroll", templatePath + " cannot be written");
  if (QFSaveFingerToFile(impressions[best].image.data(), imagePath.c_str()) != 1)
    return Report(kError, "enroll", imagePath + " cannot be written");
  if (merged.merged) {
    std::printf("%s \"%s\" from impressions %s merged (%d minutiae): %s\n",
                replacing ? "re-enrolled" : "enrolled", name.c_str(), merged.impressions.c_str(),
                merged.minutiae, templatePath.c_str());
  } else {
    std::printf("%s \"%s\" with impression %zu: %s\n", replacing ? "re-enrolled" : "enrolled", name.c_str(),
                best + 1, templatePath.c_str());
  }
  return kSuccess;
}

int RunVerify(const Arguments& args) {
  const std::string& name = args.Positionals()[0];
  std::string error;
  const std::optional<int> threshold = ThresholdOption(args, error);
  if (!threshold) return Report(kError, "verify", error);
  Template enrolled{};
  if (const int status = LoadEnrolled("verify", GalleryOption(args), name, enrolled); status != kSuccess)
    return status;
  Impression probe;
  if (const int status = ProbeImpression("verify", args, probe); status != kSuccess) return status;
  const Stopwatch watch;
  // The enrolled template first, the new impression second: the order the thresholds were measured in.
  const int score = QFIdentify(enrolled.data(), probe.featureTemplate.data());
  const double ms = watch.Milliseconds();
  const bool match = score >= *threshold;
  std::printf("score against \"%s\": %d (threshold %d, compared in %s): %s\n", name.c_str(), score,
              *threshold, FormatMilliseconds(ms).c_str(), match ? "match" : "no match");
  return match ? kSuccess : kNegative;
}

int RunIdentify(const Arguments& args) {
  std::string error;
  const std::optional<int> threshold = ThresholdOption(args, error);
  if (!threshold) return Report(kError, "identify", error);
  const std::string gallery = GalleryOption(args);
  std::error_code folderError;
  if (!fs::is_directory(gallery, folderError)) {
    return Report(kError, "identify",
                  "the gallery folder " + gallery +
                      (fs::exists(gallery, folderError) ? " is not a folder" : " does not exist") +
                      " (--gallery names the folder that `quenfel enroll` fills)");
  }
  const std::vector<std::string> listed = ListGallery(gallery);
  if (listed.empty())
    return Report(kError, "identify", "no enrolled fingers in " + gallery + " (use `quenfel enroll`)");
  // A gallery file that is no valid template is left out of the search, with a warning naming it:
  // one damaged file does not keep every other enrolled finger from being found.
  std::vector<std::string> names;
  std::vector<uint8_t> templates;
  for (const std::string& name : listed) {
    Template t{};
    const std::string path = TemplatePath(gallery, name);
    std::string problem;
    if (!ReadTemplateFile(path, t, problem)) {
      std::fprintf(stderr, "quenfel identify: warning: %s %s: left out of the search\n", path.c_str(),
                   problem.c_str());
      continue;
    }
    names.push_back(name);
    templates.insert(templates.end(), t.begin(), t.end());
  }
  if (names.empty())
    return Report(kError, "identify", "no valid enrolled template in " + gallery + " (use `quenfel enroll`)");
  Impression probe;
  if (const int status = ProbeImpression("identify", args, probe); status != kSuccess) return status;

  int32_t bestIndex = -1;
  const Stopwatch watch;
  const int score = QFQuickSearch(probe.featureTemplate.data(), templates.data(),
                                  static_cast<int32_t>(names.size()), *threshold, &bestIndex);
  const double ms = watch.Milliseconds();
  if (args.Has("scores")) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::printf("  %-24s %d\n", names[i].c_str(),
                  QFIdentify(templates.data() + i * QUENFEL_TEMPLATE_BYTES, probe.featureTemplate.data()));
    }
  }
  if (bestIndex < 0 || static_cast<size_t>(bestIndex) >= names.size()) {
    std::printf("searched %zu enrolled fingers in %s: no match (best score %d, threshold %d)\n", names.size(),
                FormatMilliseconds(ms).c_str(), score, *threshold);
    return kNegative;
  }
  std::printf("searched %zu enrolled fingers in %s: \"%s\", score %d (threshold %d)\n", names.size(),
              FormatMilliseconds(ms).c_str(), names[static_cast<size_t>(bestIndex)].c_str(), score,
              *threshold);
  return kSuccess;
}

}  // namespace quenfel::cli
