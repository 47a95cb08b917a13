// enroll_verify_identify.cpp: a C++ host of Quenfel.dll that enrolls fingers, verifies one and
// identifies one among all of them, on one thread (the thread that opens the scanner makes every
// call, as a console host may; a window host would do this on a worker thread, off its UI thread).
//
// For each scanner number given it enrolls one finger: three impressions, each checked on the way
// (a finger on the plate, QFDetectFinger on the captured image, a template with enough image quality),
// merged into one template by the algorithm library (MergeTemplates), which covers more of the finger
// than any one impression and refuses impressions that do not match each other.
// Each finger is taken in one session of its scanner (QFInitDevEx ... QFReleaseDev): right after its
// enrolment a new impression of the first finger is verified against its template (QFIdentify), and
// once the last finger is enrolled, a new impression of it is searched for among all enrolled
// templates (QFQuickSearch).
//
// Usage: enroll_verify_identify DEVICE [DEVICE...]   e.g. "1 1 1" enrolls three fingers on scanner 1
// (change the finger when asked), "1 2" a finger on each of two scanners (as virtual scanners, one per
// finger, can be set up). Exit status: 0 verified and identified, 1 no match or no finger, 2 an error.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quenfel.h"
#include "vek_algorithm.h"  // the thresholds, the template layout and MergeTemplates (Quenfel::Algorithm)

namespace {

using Image = std::array<uint8_t, QUENFEL_IMAGE_BYTES>;
using Template = std::array<uint8_t, QUENFEL_TEMPLATE_BYTES>;

// Scores at or above this count as the same finger: 1 in 1,000 pairs of different fingers reach it.
constexpr int kThreshold = VEK_THRESHOLD_FMR_0_1_PERCENT;
constexpr int kImpressions = 3;
// Byte 8 of a template is the image quality, 0..100 (vek_algorithm.h). Below 40 a print misses its
// own finger several times as often as above 50 (docs/enrollment.md): take such an impression again.
constexpr size_t kQualityByte = 8;
constexpr int kMinimumQuality = 40;
constexpr int kAttemptsPerImpression = 3;
constexpr DWORD kFingerWaitMs = 30000;
constexpr DWORD kLiftWaitMs = 1500;  // a finger never lifted is taken again after this

enum Outcome { kDone = 0, kNegative = 1, kError = 2 };

// The scanner opened for as long as this lives.
class OpenScanner {
 public:
  explicit OpenScanner(int device) : opened_(QFInitDevEx(nullptr, device) == 1) {}
  ~OpenScanner() { QFReleaseDev(); }
  OpenScanner(const OpenScanner&) = delete;
  OpenScanner& operator=(const OpenScanner&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_;
};

// Polls FPIsFingerOn until the plate shows `finger` (true) or is empty (false), at most `ms`.
Outcome WaitForPlate(bool finger, DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    const int on = FPIsFingerOn();
    if (on == ScanTimeoutCode) return kError;
    if ((on == 1) == finger) return kDone;
  }
  return kNegative;
}

// One impression with its template, retaken while it shows no finger or too poor a print.
Outcome TakeImpression(Template& featureTemplate) {
  static Image image;  // 76 KB: kept off the stack
  for (int attempt = 1; attempt <= kAttemptsPerImpression; ++attempt) {
    const Outcome waited = WaitForPlate(true, kFingerWaitMs);
    if (waited != kDone) {
      std::fprintf(stderr, waited == kError ? "the scanner sends no frames\n" : "no finger on the plate\n");
      return waited;
    }
    if (QFReadFingerFromSensor(image.data()) == ScanTimeoutCode) {
      std::fprintf(stderr, "the scanner sent no frame within 10 seconds\n");
      return kError;
    }
    if (QFDetectFinger(image.data()) != 1) {
      std::printf("  no finger in the image: place it again\n");
    } else if (QFExtract(image.data(), featureTemplate.data()) == 0) {
      std::printf("  no usable print: press the finger flat and a little firmer\n");
    } else if (featureTemplate[kQualityByte] < kMinimumQuality) {
      std::printf("  image quality %d (below %d): press the finger flat, clean the plate\n",
                  featureTemplate[kQualityByte], kMinimumQuality);
    } else {
      std::printf("  impression taken: image quality %d\n", featureTemplate[kQualityByte]);
      return kDone;
    }
    WaitForPlate(false, kLiftWaitMs);
  }
  std::fprintf(stderr, "no usable impression in %d attempts\n", kAttemptsPerImpression);
  return kNegative;
}

// Three impressions of one finger on the open scanner, merged into one template; impressions that do
// not match each other (another finger, or too little of it in common) are refused as a whole.
Outcome Enroll(Template& enrolled) {
  std::array<uint8_t, kImpressions * QUENFEL_TEMPLATE_BYTES> impressions{};  // one after another
  for (int i = 0; i < kImpressions; ++i) {
    if (i > 0) {
      std::printf("lift the finger and place it again\n");
      WaitForPlate(false, kLiftWaitMs);
    }
    Template taken{};
    if (const Outcome outcome = TakeImpression(taken); outcome != kDone) return outcome;
    std::copy(taken.begin(), taken.end(), impressions.begin() + i * QUENFEL_TEMPLATE_BYTES);
  }
  int32_t refused = -1;
  const int32_t minutiae = MergeTemplates(impressions.data(), kImpressions, enrolled.data(), &refused);
  if (minutiae == VEK_MERGE_NO_MATCH) {
    std::printf("impression %d does not match the others: enroll again with one finger\n", refused + 1);
    return kNegative;
  }
  if (minutiae < 0) {
    std::fprintf(stderr, "the impressions cannot be merged (%d)\n", minutiae);
    return kError;
  }
  std::printf("enrolled the %d impressions merged into one template (%d minutiae)\n", kImpressions, minutiae);
  return kDone;
}

// A new impression compared with one enrolled template: QFIdentify against the threshold.
Outcome Verify(Template enrolled) {  // a copy: QFIdentify takes writable buffers
  Template probe{};
  if (const Outcome taken = TakeImpression(probe); taken != kDone) return taken;
  // The enrolled template first, the new impression second: the order the threshold was measured in.
  const int score = QFIdentify(enrolled.data(), probe.data());
  std::printf("verify: score %d, threshold %d: %s\n", score, kThreshold,
              score >= kThreshold ? "match" : "no match");
  return score >= kThreshold ? kDone : kNegative;
}

// A new impression searched for among `count` enrolled templates: QFQuickSearch.
Outcome Identify(std::vector<uint8_t>& gallery, int count) {
  Template probe{};
  if (const Outcome taken = TakeImpression(probe); taken != kDone) return taken;
  int32_t found = -1;
  const int best = QFQuickSearch(probe.data(), gallery.data(), count, kThreshold, &found);
  if (found < 0) {
    std::printf("identify: no enrolled finger reaches %d (best score %d)\n", kThreshold, best);
    return kNegative;
  }
  std::printf("identify: finger %d, score %d\n", found + 1, best);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> devices;
  for (int i = 1; i < argc; ++i) devices.push_back(std::atoi(argv[i]));
  if (devices.empty()) {
    std::fprintf(stderr, "usage: enroll_verify_identify DEVICE [DEVICE...]\n");
    return kError;
  }

  // The gallery: the enrolled templates one after another, as QFQuickSearch takes them.
  std::vector<uint8_t> gallery;
  const int fingers = static_cast<int>(devices.size());
  Outcome result = kDone;
  // Each finger in one session of its scanner: the first is verified right after its enrolment, and
  // the last, once enrolled, is searched for among all of them.
  for (int f = 0; f < fingers; ++f) {
    const OpenScanner scanner(devices[f]);
    if (!scanner.opened()) {
      std::fprintf(stderr,
                   "scanner %d cannot be opened (`quenfel devices` lists the scanners; DebugView shows the "
                   "driver's reasons)\n",
                   devices[f]);
      return kError;
    }
    std::printf("finger %d (scanner %d): place it on the plate\n", f + 1, devices[f]);
    Template enrolled{};
    if (const Outcome enrolment = Enroll(enrolled); enrolment != kDone) return enrolment;
    gallery.insert(gallery.end(), enrolled.begin(), enrolled.end());
    if (f == 0) {
      std::printf("verify finger 1: lift it and place it again\n");
      WaitForPlate(false, kLiftWaitMs);
      const Outcome verified = Verify(enrolled);
      if (verified == kError) return kError;
      if (verified != kDone) result = kNegative;
    }
    if (f == fingers - 1) {
      std::printf("identify: lift finger %d and place it again\n", f + 1);
      WaitForPlate(false, kLiftWaitMs);
      const Outcome identified = Identify(gallery, fingers);
      if (identified == kError) return kError;
      if (identified != kDone) result = kNegative;
    }
  }
  return result;
}
