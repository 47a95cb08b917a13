// The host's floating-point modes: a host that runs the x87 unit at another precision or rounding, or
// the SSE unit with another rounding, flush-to-zero or denormals-are-zero, gets byte for byte the
// images, classifications, templates and scores of a host that left the modes alone, and finds its
// own modes unchanged after every call. Each set of modes runs in a child process of this program
// that sets them before it loads Quenfel.dll, so the library's load and its first capture (which
// makes the pipeline's tables) run under them too. Test thread; children run FloatingPointChild.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "reference_pipeline.h"
#include "scanner_fixture.h"

namespace quenfel::e2e {
namespace {

const char kModesVariable[] = "QUENFEL_E2E_FP_MODES";  // "<x87 control word> <MXCSR>", hexadecimal
const char kFilesVariable[] = "QUENFEL_E2E_FP_FILES";  // image files, separated by '|'
const char kResultVariable[] = "QUENFEL_E2E_FP_RESULT";

struct Modes {
  uint16_t x87;
  uint32_t mxcsr;
};

// The thread's x87 control and status words and its MXCSR (modes and exception flags).
struct FloatingPointState {
  uint16_t x87Control, x87Status;
  uint32_t mxcsr;
};

constexpr uint32_t kMxcsrFlags = 0x3F;

FloatingPointState CurrentState() {
  FloatingPointState s{};
  __asm__ __volatile__("fnstcw %0" : "=m"(s.x87Control));
  __asm__ __volatile__("fnstsw %0" : "=m"(s.x87Status));
  __asm__ __volatile__("stmxcsr %0" : "=m"(s.mxcsr));
  return s;
}

void SetModes(const Modes& m) {
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(m.x87));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(m.mxcsr));
}

struct ModeCase {
  const char* name;
  Modes modes;
};

// x87 control word: precision in bits 8-9 (0: 24 bits, 2: 53, 3: 64), rounding in bits 10-11 (0:
// nearest, 1: down, 2: up, 3: toward zero), exceptions masked. MXCSR: rounding in bits 13-14, FTZ
// 0x8000, DAZ 0x0040, exceptions masked.
const ModeCase kModeCases[] = {
    {"Default", {0x037F, 0x1F80}},
    {"X87Precision24TowardZero", {0x0C7F, 0x1F80}},
    {"X87Precision53Up", {0x0A7F, 0x1F80}},
    {"X87Precision64Down", {0x077F, 0x1F80}},
    {"SseDownFlushToZeroDenormalsAreZero", {0x037F, 0x3F80 | 0x8000 | 0x0040}},
    {"SseTowardZero", {0x037F, 0x7F80}},
    {"SseUpDenormalsAreZero", {0x037F, 0x5F80 | 0x0040}},
    {"EverythingAtOnce", {0x0C7F, 0x7F80 | 0x8000 | 0x0040}},
};

template <typename Function>
Function Find(HMODULE module, const char* symbol) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, symbol)));
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '|');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// In a child: set the modes, load the library, and write every result to the result file, and a line
// for each call after which the modes were not the ones set. The calls that compute must also leave
// the exception flags as they found them. Opening and closing leave the modes alone, but the
// platform's own graph code that they run may raise flags, as any system call may.
TEST(FloatingPointChild, RunUnderModes) {
  const char* modesText = std::getenv(kModesVariable);
  const char* resultPath = std::getenv(kResultVariable);
  if (!modesText || !resultPath) GTEST_SKIP() << "runs only as a child of FloatingPointModes tests";
  unsigned x87 = 0, mxcsr = 0;
  ASSERT_EQ(std::sscanf(modesText, "%x %x", &x87, &mxcsr), 2);
  const Modes set{uint16_t(x87), mxcsr};
  SetModes(set);

  std::ostringstream results, changes;
  FloatingPointState before = CurrentState();
  const auto check = [&](const char* call, bool flagsToo = true) {
    const FloatingPointState now = CurrentState();
    const bool modesKept = now.x87Control == set.x87 && (now.mxcsr & ~kMxcsrFlags) == set.mxcsr;
    const bool flagsKept = now.x87Status == before.x87Status && now.mxcsr == before.mxcsr;
    if (!modesKept || (flagsToo && !flagsKept)) {
      changes << "after " << call << ": x87 control " << std::hex << now.x87Control << " status "
              << now.x87Status << " MXCSR " << now.mxcsr << " (before: status " << before.x87Status
              << " MXCSR " << before.mxcsr << ")" << std::dec << "\n";
      SetModes(set);
    }
    before = CurrentState();
  };
  const auto put = [&](const void* bytes, size_t size) {
    results.write(static_cast<const char*>(bytes), size);
  };

  const HMODULE module = LoadLibraryA((ExeDirectory() + "\\Quenfel.dll").c_str());
  ASSERT_NE(module, nullptr);
  check("LoadLibrary", false);
  const auto initDev = Find<int32_t(WINAPI*)(HWND)>(module, "QFInitDev");
  const auto releaseDev = Find<int32_t(WINAPI*)()>(module, "QFReleaseDev");
  const auto read = Find<int32_t(WINAPI*)(uint8_t*)>(module, "QFReadFingerFromSensor");
  const auto fingerOn = Find<int(WINAPI*)()>(module, "FPIsFingerOn");
  const auto load = Find<int32_t(WINAPI*)(const char*, uint8_t*)>(module, "QFLoadFingerFromFile");
  const auto detect = Find<int32_t(WINAPI*)(uint8_t*)>(module, "QFDetectFinger");
  const auto extract = Find<int32_t(WINAPI*)(uint8_t*, uint8_t*)>(module, "QFExtract");
  const auto identify = Find<int32_t(WINAPI*)(uint8_t*, uint8_t*)>(module, "QFIdentify");
  const auto search =
      Find<int32_t(WINAPI*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*)>(module, "QFQuickSearch");
  ASSERT_TRUE(initDev && releaseDev && read && fingerOn && load && detect && extract && identify && search);

  // Captures of the FrameFile device: the first one makes the pipeline's tables.
  ASSERT_EQ(initDev(nullptr), 1);
  check("QFInitDev", false);
  for (int capture = 0; capture < 2; ++capture) {
    FingerImage image = BlankImage();
    const int32_t result = read(image.data());
    check("QFReadFingerFromSensor");
    put(&result, sizeof result);
    put(image.data(), image.size());
  }
  const int32_t on = fingerOn();
  check("FPIsFingerOn");
  put(&on, sizeof on);
  releaseDev();
  check("QFReleaseDev", false);

  // Classification, templates and scores of the image files.
  std::vector<std::vector<uint8_t>> templates;
  for (const std::string& path : Split(std::getenv(kFilesVariable) ? std::getenv(kFilesVariable) : "")) {
    FingerImage image = BlankImage();
    ASSERT_EQ(load(path.c_str(), image.data()), 1) << path;
    check("QFLoadFingerFromFile");
    const int32_t kind = detect(image.data());
    check("QFDetectFinger");
    std::vector<uint8_t> featureTemplate(QUENFEL_TEMPLATE_BYTES, 0);
    const int32_t extracted = extract(image.data(), featureTemplate.data());
    check("QFExtract");
    put(&kind, sizeof kind);
    put(&extracted, sizeof extracted);
    put(featureTemplate.data(), featureTemplate.size());
    templates.push_back(featureTemplate);
  }
  std::vector<uint8_t> gallery;
  for (auto& t : templates) gallery.insert(gallery.end(), t.begin(), t.end());
  for (size_t a = 0; a < templates.size(); ++a) {
    for (size_t b = 0; b < templates.size(); ++b) {
      const int32_t score = identify(templates[a].data(), templates[b].data());
      check("QFIdentify");
      put(&score, sizeof score);
    }
    int32_t best = -2;
    const int32_t score = search(templates[a].data(), gallery.data(), int32_t(templates.size()), 0, &best);
    check("QFQuickSearch");
    put(&score, sizeof score);
    put(&best, sizeof best);
  }
  std::ofstream(resultPath, std::ios::binary) << results.str();
  std::ofstream(std::string(resultPath) + ".changes") << changes.str();
}

// A child that runs the whole program under `mode`, recording into `resultPath`.
std::unique_ptr<ChildRun> StartChild(const ModeCase& mode, const std::string& files,
                                     const std::string& resultPath) {
  char modes[32];
  wsprintfA(modes, "%x %x", unsigned(mode.modes.x87), unsigned(mode.modes.mxcsr));
  return std::make_unique<ChildRun>(
      "FloatingPointChild.RunUnderModes",
      std::vector<std::pair<std::string, std::string>>{
          {kModesVariable, modes}, {kFilesVariable, files}, {kResultVariable, resultPath}},
      resultPath + ".out");
}

std::string TextOfFile(const std::string& path) {
  const auto bytes = quenfel::testing::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(ScannerTest, ResultsAndHostModesDoNotDependOnTheHostsFloatingPointModes) {
  // Finger images: two impressions of a synthetic finger, saved here, and sample images when present.
  SetDevices({Device{"Talvora Virtual Scanner", {{"Synthetic", 7u}, {"FramesPerImage", 1u}}}});
  std::string files;
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  for (int impression = 0; impression < 2; ++impression) {
    FingerImage image = BlankImage();
    ASSERT_EQ(Driver().QFReadFingerFromSensor(image.data()), 1);
    const std::string path = Scratch("synthetic" + std::to_string(impression) + ".bmp");
    ASSERT_EQ(Driver().QFSaveFingerToFile(image.data(), path.c_str()), 1);
    files += path + "|";
  }
  Driver().QFReleaseDev();
  for (const char* name : {"101_1.bmp", "101_2.bmp", "102_1.bmp"}) {
    std::string sample = std::string(QUENFEL_DATA_DIR) + "/FVC2002_DB1_B/" + name;
    if (sample.front() == '/') sample = "Z:" + sample;
    std::replace(sample.begin(), sample.end(), '/', '\\');
    if (std::filesystem::exists(sample)) files += sample + "|";
  }

  const BgrImage frame = NoiseImage(640, 480, 23);
  SetDevices({FrameFileDevice("Talvora Virtual Scanner", frame, "frame.bmp")});
  std::vector<std::unique_ptr<ChildRun>> children;
  std::vector<HANDLE> handles;
  for (const ModeCase& mode : kModeCases) {
    children.push_back(StartChild(mode, files, Scratch(std::string(mode.name) + ".result")));
    ASSERT_NE(children.back()->handle(), nullptr) << mode.name;
    handles.push_back(children.back()->handle());
  }
  ASSERT_EQ(WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, 150'000), WAIT_OBJECT_0);

  const auto reference = quenfel::testing::ReadBytes(Scratch("Default.result"));
  ASSERT_FALSE(reference.empty()) << TextOfFile(Scratch("Default.result.out"));
  // The default run itself gives the defined image.
  const FingerImage expected = ExpectedFingerImage(ScaledFrame(frame, 320, 240));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reference.begin() + 4));
  for (const ModeCase& mode : kModeCases) {
    SCOPED_TRACE(mode.name);
    const std::string result = Scratch(std::string(mode.name) + ".result");
    const auto bytes = quenfel::testing::ReadBytes(result);
    ASSERT_EQ(bytes.size(), reference.size()) << TextOfFile(result + ".out");
    size_t differing = 0;
    for (size_t i = 0; i < bytes.size(); ++i) differing += bytes[i] != reference[i];
    EXPECT_EQ(differing, 0u) << "bytes of images, classifications, templates and scores that differ";
    EXPECT_EQ(TextOfFile(result + ".changes"), "") << "the host's modes changed";
  }
}

}  // namespace
}  // namespace quenfel::e2e
