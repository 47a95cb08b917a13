// The command `bench`: capture latency and rate, finger-test latency, extraction, comparison and 1:N
// search times, measured through the exported interface as a host sees them. Main thread.
#include <cstdio>
#include <string>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "fingerprint_files.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "timing.h"

namespace quenfel::cli {
namespace {

constexpr size_t kKeptPrints = 10;  // captured images kept for extraction and comparison
constexpr int kComparisons = 10'000;
constexpr int kGalleryTemplates = 1'000;
constexpr int kSearches = 20;

// One line per series; with a `unit`, also the rate of calls made back to back.
void PrintSeries(const char* what, const Summary& s, const char* unit) {
  std::printf("%s, %zu: mean %s, median %s, p99 %s, slowest %s", what, s.count,
              FormatMilliseconds(s.mean).c_str(), FormatMilliseconds(s.median).c_str(),
              FormatMilliseconds(s.p99).c_str(), FormatMilliseconds(s.max).c_str());
  if (unit != nullptr && s.total > 0)
    std::printf("; %.1f %s/s", 1000.0 * static_cast<double>(s.count) / s.total, unit);
  std::printf("\n");
}

// Runs `step` for 0..count-1 with a progress line on stderr, until a step fails (false) or Ctrl+C.
// True when no step failed (an interruption included: the caller looks at Interrupted()).
template <typename Step>
bool RunSeries(const char* what, int count, Step step) {
  Progress progress(what);
  for (int i = 0; i < count; ++i) {
    if (Interrupted()) {
      progress.SetOutcome("interrupted");
      return true;
    }
    if (!step(i)) {
      progress.SetOutcome("no frames");
      return false;
    }
    progress.Count(i + 1, count);
  }
  progress.SetOutcome("done");
  return true;
}

// Times the scanner: open, reads, finger tests, close. Keeps a few of the captured images.
int BenchScanner(int device, int reads, std::vector<Image>& prints) {
  std::string error;
  const Stopwatch openWatch;
  std::unique_ptr<Scanner> scanner = Scanner::Open(device, nullptr, error);
  if (!scanner) return Report(kError, "bench", error);
  std::printf("%s opened in %s\n", scanner->Describe().c_str(),
              FormatMilliseconds(openWatch.Milliseconds()).c_str());

  Image image;
  double ms = 0;
  bool captured = false;
  {
    Progress progress("first capture");
    captured = scanner->Capture(image, ms);
    progress.SetOutcome(captured ? "done" : "no frames");
  }
  if (!captured) return Report(kError, "bench", DescribeWait(WaitResult::kNoFrames, 0, true));
  std::printf("first capture after opening: %s\n", FormatMilliseconds(ms).c_str());

  std::vector<double> times;
  const size_t keepEvery = std::max<size_t>(1, static_cast<size_t>(reads) / kKeptPrints);
  if (!RunSeries("capturing back to back", reads, [&](int i) {
        if (!scanner->Capture(image, ms)) return false;
        times.push_back(ms);
        if (static_cast<size_t>(i) % keepEvery == 0 && prints.size() < kKeptPrints) prints.push_back(image);
        return true;
      }))
    return Report(kError, "bench", DescribeWait(WaitResult::kNoFrames, 0, true));
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  PrintSeries("capture back to back (QFReadFingerFromSensor)", Summarise(times), "reads");

  // A host asks at a moment of its own, not right after the previous frame: pauses spread evenly over
  // 0..50 ms (more than a frame interval at 30 frames per second) show the wait for the next frame.
  times.clear();
  if (!RunSeries("capturing at a host's moments", reads, [&](int i) {
        Sleep(static_cast<DWORD>((i * 37) % 51));
        if (!scanner->Capture(image, ms)) return false;
        times.push_back(ms);
        return true;
      }))
    return Report(kError, "bench", DescribeWait(WaitResult::kNoFrames, 0, true));
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  PrintSeries("capture at a host's moment (QFReadFingerFromSensor)", Summarise(times), nullptr);

  times.clear();
  if (!RunSeries("testing for a finger", reads, [&](int) {
        const Stopwatch watch;
        if (FPIsFingerOn() == ScanTimeoutCode) return false;
        times.push_back(watch.Milliseconds());
        return true;
      }))
    return Report(kError, "bench", DescribeWait(WaitResult::kNoFrames, 0, true));
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  PrintSeries("finger test (FPIsFingerOn)", Summarise(times), "tests");

  const Stopwatch closeWatch;
  scanner.reset();
  std::printf("scanner closed in %s\n", FormatMilliseconds(closeWatch.Milliseconds()).c_str());
  return Interrupted() ? Report(kError, "bench", "interrupted") : kSuccess;
}

// Times extraction on the prints, then comparison and search on their templates.
int BenchAlgorithm(std::vector<Image>& prints, int runs, int threshold) {
  std::vector<Template> templates(prints.size());
  std::vector<bool> made(prints.size(), false);
  std::vector<double> times;
  int failures = 0;
  RunSeries("extracting", runs, [&](int i) {
    const size_t p = static_cast<size_t>(i) % prints.size();
    const Stopwatch watch;
    const int result = QFExtract(prints[p].data(), templates[p].data());
    times.push_back(watch.Milliseconds());
    if (result == 0)
      ++failures;
    else
      made[p] = true;
    return true;
  });
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  PrintSeries("extraction (QFExtract)", Summarise(times), "images");
  std::vector<Template> usable;
  for (size_t p = 0; p < prints.size(); ++p)
    if (made[p]) usable.push_back(templates[p]);
  std::printf("prints without a template: %d of %zu runs\n", failures, times.size());
  if (usable.empty()) return Report(kError, "bench", "no print gave a template: nothing to compare");

  const size_t k = usable.size();
  volatile int sink = 0;
  double compareMs = 0;
  {
    // Timed in blocks, the progress line drawn between them.
    constexpr int kBlock = 500;
    Progress progress("comparing");
    for (int done = 0; done < kComparisons && !Interrupted(); done += kBlock) {
      const Stopwatch compareWatch;
      for (int i = done; i < done + kBlock; ++i)
        sink = sink + QFIdentify(usable[static_cast<size_t>(i) % k].data(),
                                 usable[static_cast<size_t>(i + 1) % k].data());
      compareMs += compareWatch.Milliseconds();
      progress.Count(done + kBlock, kComparisons);
    }
    if (!Interrupted()) progress.SetOutcome("done");
  }
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  std::printf("comparison (QFIdentify), %d: mean %s; %.0f comparisons/s\n", kComparisons,
              FormatMilliseconds(compareMs / kComparisons).c_str(), 1000.0 * kComparisons / compareMs);

  std::vector<uint8_t> gallery(static_cast<size_t>(kGalleryTemplates) * QUENFEL_TEMPLATE_BYTES);
  for (int i = 0; i < kGalleryTemplates; ++i) {
    const Template& t = usable[static_cast<size_t>(i) % k];
    std::copy(t.begin(), t.end(), gallery.begin() + static_cast<std::ptrdiff_t>(i) * QUENFEL_TEMPLATE_BYTES);
  }
  times.clear();
  RunSeries("searching", kSearches, [&](int i) {
    int32_t best = -1;
    const Stopwatch watch;
    sink = sink + QFQuickSearch(usable[static_cast<size_t>(i) % k].data(), gallery.data(), kGalleryTemplates,
                                threshold, &best);
    times.push_back(watch.Milliseconds());
    return true;
  });
  if (Interrupted()) return Report(kError, "bench", "interrupted");
  const Summary search = Summarise(times);
  std::printf("search (QFQuickSearch) over %d templates, %d: mean %s, slowest %s; %.0f candidates/s\n",
              kGalleryTemplates, kSearches, FormatMilliseconds(search.mean).c_str(),
              FormatMilliseconds(search.max).c_str(), 1000.0 * kGalleryTemplates / search.mean);
  return kSuccess;
}

}  // namespace

int RunBench(const Arguments& args) {
  std::string error;
  const std::optional<int> device = DeviceOption(args, error);
  const std::optional<int> reads = args.Integer("reads", kDefaultBenchReads, 1, 100'000, error);
  const std::optional<int> threshold = ThresholdOption(args, error);
  if (!device || !reads || !threshold) return Report(kError, "bench", error);

  std::vector<Image> prints;
  if (const std::optional<std::string> path = args.Text("image")) {
    const FingerprintFile file = InspectFingerprintFile(*path);
    if (file.kind != FingerprintFileKind::kImage)
      return Report(kError, "bench", *path + " " + NotAnImage(file));
    prints.emplace_back();
    if (QFLoadFingerFromFile(path->c_str(), prints.back().data()) != 1)
      return Report(kError, "bench", *path + " cannot be opened");
  } else if (const int status = BenchScanner(*device, *reads, prints); status != kSuccess) {
    return status;
  }
  return BenchAlgorithm(prints, *reads, *threshold);
}

}  // namespace quenfel::cli
