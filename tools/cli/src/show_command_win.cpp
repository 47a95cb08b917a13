// The command `show`: a PNG picture of one print with its minutiae, or of two prints with the minutiae
// that their comparison paired. The templates come from the driver (QFExtract); the pairs and the score
// from the algorithm library's Match2FpPairs, whose score is the one QFIdentify gives. Main thread.
#include <cstdio>
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "fingerprint_picture.h"
#include "png_file.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "vek_algorithm.h"

namespace quenfel::cli {
namespace {

struct LoadedPrint {
  Image image{};
  Template featureTemplate{};
  PrintView view;
};

// Image and template of one file; anything that leaves nothing to draw is an error naming the file.
int LoadPrint(const std::string& path, LoadedPrint& print) {
  if (const int status = LoadImage("show", path, print.image); status != kSuccess) return status;
  if (QFExtract(print.image.data(), print.featureTemplate.data()) == 0)
    return Report(kError, "show", "no usable fingerprint in " + path + ": no template to draw");
  if (!ReadTemplateMarks(print.featureTemplate.data(), print.view.marks))
    return Report(kError, "show", "the template of " + path + " is not of the algorithm library's format");
  print.view.image = print.image.data();
  print.view.name = path;
  return kSuccess;
}

int WritePicture(const Canvas& canvas, const std::string& out) {
  std::string problem;
  if (!WritePng(out, canvas.Width(), canvas.Height(), 3, canvas.Pixels(), problem))
    return Report(kError, "show", out + " " + problem);
  return kSuccess;
}

}  // namespace

int RunShow(const Arguments& args) {
  std::string error;
  const std::optional<int> threshold = ThresholdOption(args, error);
  const std::optional<int> scale = args.Integer("scale", kDefaultScale, kMinScale, kMaxScale, error);
  if (!threshold || !scale) return Report(kError, "show", error);
  const std::optional<std::string> out = args.Text("out");
  if (!out || out->empty())
    return Report(kError, "show", "--out FILE.png is needed: where to write the picture");
  const PictureOptions options{*scale, args.Has("orientation")};

  const std::vector<std::string>& paths = args.Positionals();
  std::vector<LoadedPrint> prints(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (const int status = LoadPrint(paths[i], prints[i]); status != kSuccess) return status;
    prints[i].view.image = prints[i].image.data();
  }

  if (prints.size() == 1) {
    const PrintView& view = prints[0].view;
    const Canvas canvas = DrawPrintPicture(view, options);
    if (const int status = WritePicture(canvas, *out); status != kSuccess) return status;
    std::printf("%s: %zu minutiae, quality %d; picture (%d x %d) written to %s\n", paths[0].c_str(),
                view.marks.minutiae.size(), view.marks.quality, canvas.Width(), canvas.Height(),
                out->c_str());
    return kSuccess;
  }

  std::vector<VekMinutiaPair> found(VEK_MAX_MINUTIA_PAIRS);
  int32_t count = VEK_MAX_MINUTIA_PAIRS;
  const int score =
      Match2FpPairs(prints[0].featureTemplate.data(), prints[1].featureTemplate.data(), found.data(), &count);
  std::vector<PairedMinutiae> pairs;
  for (int32_t k = 0; k < count && k < VEK_MAX_MINUTIA_PAIRS; ++k) {
    const int a = found[static_cast<size_t>(k)].minutiaA, b = found[static_cast<size_t>(k)].minutiaB;
    // The library pairs minutiae of these very templates; a slot outside them would be its fault.
    if (a >= static_cast<int>(prints[0].view.marks.minutiae.size()) ||
        b >= static_cast<int>(prints[1].view.marks.minutiae.size())) {
      return Report(kError, "show", "the algorithm library reported a pair outside the templates");
    }
    pairs.push_back({a, b});
  }
  const Canvas canvas = DrawPairPicture(prints[0].view, prints[1].view, pairs, score, *threshold, options);
  if (const int status = WritePicture(canvas, *out); status != kSuccess) return status;
  std::printf("score %d (threshold %d): %s; %zu paired minutiae; picture (%d x %d) written to %s\n", score,
              *threshold, score >= *threshold ? "match" : "no match", pairs.size(), canvas.Width(),
              canvas.Height(), out->c_str());
  return kSuccess;
}

}  // namespace quenfel::cli
