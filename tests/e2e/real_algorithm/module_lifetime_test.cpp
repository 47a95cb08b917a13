// The library's load and unload as a host's process sees them. Each case runs in a child process of
// this program with a time limit, since it ends the process or needs Quenfel.dll loaded only there:
// - FreeLibrary while a scanner is open returns at once and the process goes on: loading the
//   library again gives the same open scanner, which captures and closes; the child exits with 0;
// - returning from main with the scanner open ends the process normally (exit code 0);
// both without and with a host window showing the preview;
// - 300 load/unload cycles of Quenfel.dll, and of VEK_DLL_DORVE.dll alone, without opening a
//   scanner, leave no handles and no memory behind (beyond what the first cycle sets up), while a
//   host thread makes, checks and closes events of its own, none of which the unloads may close;
// - an unload closes each handle it closes once: the DLL's imports of CloseHandle are pointed at a
//   recorder before FreeLibrary, so a value closed twice shows whatever other threads do;
// - VEK_DLL_DORVE.dll unloaded the moment a search on worker threads has returned, again and again,
//   gives the same answer each time and the process goes on.
// Test thread (and the host thread of the cycles); the children run LifetimeChild.* alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "scanner_fixture.h"
#include "synthetic_finger.h"

namespace quenfel::e2e {
namespace {

const char kLifetimeVariable[] = "QUENFEL_E2E_LIFETIME";     // "<ending> <window>", see LifetimeCase
const char kCyclesVariable[] = "QUENFEL_E2E_CYCLES";         // the DLL to load and unload
const char kClosesVariable[] = "QUENFEL_E2E_CLOSES";         // the DLL whose unload's closes are recorded
const char kSearchVariable[] = "QUENFEL_E2E_SEARCH_UNLOAD";  // any value: run UnloadRightAfterASearch
constexpr int kSearchCycles = 40;
// The heap's high-water mark settles over the first cycles; a prepared gallery that stayed loaded
// would add some 20 MB at every later one.
constexpr long long kSearchMemorySlack = 12 * 1024 * 1024;
constexpr int kSearchGallery = 4096;  // templates: enough for a search to use eight threads

constexpr DWORD kChildTimeLimitMs = 60'000;
constexpr double kPromptUnloadMs = 1'000;  // "well under a second": a blocked unload takes forever
constexpr int kCycles = 300;
constexpr long kCycleHandleSlack = 8;                 // what one cycle may hold while measured
constexpr long long kCycleMemorySlack = 1024 * 1024;  // bytes, for the same reason

struct LifetimeCase {
  const char* name;
  const char* setting;  // the value of kLifetimeVariable
};

const LifetimeCase kLifetimeCases[] = {
    {"FreeLibraryWhileOpen", "FreeLibrary none"},
    {"FreeLibraryWhileOpenWithPreview", "FreeLibrary host"},
    {"ReturnFromMainWhileOpen", "Return none"},
    {"ReturnFromMainWhileOpenWithPreview", "Return host"},
};

struct LoadedDriver {
  HMODULE module = nullptr;
  int32_t(WINAPI* QFInitDevEx)(HWND, int32_t) = nullptr;
  int32_t(WINAPI* QFReadFingerFromSensor)(uint8_t*) = nullptr;
  int32_t(WINAPI* QFReleaseDev)() = nullptr;
  int32_t(WINAPI* QFVersion)(char*) = nullptr;
};

template <typename Function>
void Resolve(HMODULE module, const char* symbol, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, symbol)));
}

LoadedDriver LoadDriverHere() {
  LoadedDriver d;
  d.module = LoadLibraryA((ExeDirectory() + "\\Quenfel.dll").c_str());
  if (d.module == nullptr) return d;
  Resolve(d.module, "QFInitDevEx", d.QFInitDevEx);
  Resolve(d.module, "QFReadFingerFromSensor", d.QFReadFingerFromSensor);
  Resolve(d.module, "QFReleaseDev", d.QFReleaseDev);
  Resolve(d.module, "QFVersion", d.QFVersion);
  return d;
}

// In a child: open, capture, then unload or return with the scanner open.
TEST(LifetimeChild, EndWithTheScannerOpen) {
  const char* setting = std::getenv(kLifetimeVariable);
  if (setting == nullptr) GTEST_SKIP() << "runs only as a child of ModuleLifetime tests";
  const std::string value = setting;
  const bool unload = value.rfind("FreeLibrary", 0) == 0;
  const bool preview = value.find("host") != std::string::npos;

  const LoadedDriver driver = LoadDriverHere();
  ASSERT_NE(driver.module, nullptr);
  ASSERT_TRUE(driver.QFInitDevEx && driver.QFReadFingerFromSensor && driver.QFReleaseDev);
  // The host window is never destroyed here: a host that returns from main leaves its windows too.
  HostWindow* host = preview ? new HostWindow(60, 60, 320, 240) : nullptr;
  ASSERT_EQ(driver.QFInitDevEx(host ? host->handle() : nullptr, 1), 1);
  FingerImage image = BlankImage();
  ASSERT_EQ(driver.QFReadFingerFromSensor(image.data()), 1);
  if (preview) PumpMessages(200);
  if (!unload) return;  // the process now ends with the scanner open and frames flowing

  const double start = NowMs();
  FreeLibrary(driver.module);
  const double unloadMs = NowMs() - start;
  std::printf("FreeLibrary with the scanner open: %.1f ms\n", unloadMs);
  EXPECT_LT(unloadMs, kPromptUnloadMs);
  PumpMessages(300);  // the streaming thread keeps delivering frames meanwhile

  const LoadedDriver again = LoadDriverHere();
  EXPECT_EQ(again.module, driver.module) << "the module stays loaded while its scanner is open";
  ASSERT_TRUE(again.QFReadFingerFromSensor && again.QFReleaseDev);
  EXPECT_EQ(again.QFReadFingerFromSensor(image.data()), 1) << "the scanner opened before is still open";
  EXPECT_EQ(again.QFReleaseDev(), 1);
  EXPECT_EQ(again.QFReadFingerFromSensor(image.data()), ScanTimeoutCode) << "and is now closed";
  FreeLibrary(again.module);
}

// A host thread's own events: each round makes a few, checks that each still is the event it made
// (set and reset as seen by a wait) and closes them. A handle closed behind its back fails a check,
// or its close; one taken over by another object shows as an event that does not behave as one.
struct HostEvents {
  static constexpr int kPerRound = 8;
  std::atomic<long> made{0};
  std::atomic<long> broken{0};

  static bool Behaves(HANDLE event) {
    if (!SetEvent(event) || WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    return ResetEvent(event) && WaitForSingleObject(event, 0) == WAIT_TIMEOUT;
  }
  void Round() {
    HANDLE round[kPerRound];
    for (HANDLE& event : round) {
      event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (event != nullptr) ++made;
    }
    for (int check = 0; check < 2; ++check) {
      for (HANDLE event : round)
        if (event != nullptr && !Behaves(event)) ++broken;
      Sleep(0);
    }
    for (HANDLE event : round)
      if (event != nullptr && !CloseHandle(event)) ++broken;
  }
};

// Every CloseHandle that the DLL makes while its import points here: the value and the result.
struct RecordedClose {
  HANDLE handle;
  BOOL result;
};
std::vector<RecordedClose>& RecordedCloses() {
  static std::vector<RecordedClose> closes;
  return closes;
}
BOOL WINAPI RecordingCloseHandle(HANDLE handle) {
  const BOOL result = CloseHandle(handle);
  RecordedCloses().push_back({handle, result});
  return result;
}

// In a child: one load, the DLL's CloseHandle pointed at the recorder, the unload.
TEST(LifetimeChild, UnloadClosesEachHandleOnce) {
  const char* dll = std::getenv(kClosesVariable);
  if (dll == nullptr) GTEST_SKIP() << "runs only as a child of ModuleLifetime tests";
  const HMODULE module = LoadLibraryA((ExeDirectory() + "\\" + dll).c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(testing::ReplaceImport(module, "kernel32.dll", "CloseHandle",
                                   reinterpret_cast<void*>(RecordingCloseHandle)),
            nullptr);
  RecordedCloses().reserve(1024);  // no allocation of the recorder's own while the DLL unloads
  ASSERT_TRUE(FreeLibrary(module));
  ASSERT_EQ(GetModuleHandleA(dll), nullptr) << "the DLL stayed loaded: nothing was unloaded";
  std::vector<RecordedClose> closes = RecordedCloses();
  std::printf("%s: %zu handles closed at the unload\n", dll, closes.size());
  EXPECT_FALSE(closes.empty()) << "the unload gives back what the static runtime made";
  for (const RecordedClose& close : closes)
    EXPECT_TRUE(close.result) << "CloseHandle(" << close.handle << ") failed: closed before, or never open";
  std::sort(closes.begin(), closes.end(), [](const auto& a, const auto& b) { return a.handle < b.handle; });
  const auto twice = std::adjacent_find(closes.begin(), closes.end(),
                                        [](const auto& a, const auto& b) { return a.handle == b.handle; });
  EXPECT_EQ(twice, closes.end()) << "handle " << (twice == closes.end() ? nullptr : twice->handle)
                                 << " closed twice";
}

// In a child: load and unload one DLL kCycles times after a first cycle, and measure.
TEST(LifetimeChild, LoadAndUnload) {
  const char* dll = std::getenv(kCyclesVariable);
  if (dll == nullptr) GTEST_SKIP() << "runs only as a child of ModuleLifetime tests";
  const std::string path = ExeDirectory() + "\\" + dll;
  const bool driver = std::string(dll) == "Quenfel.dll";
  auto cycle = [&] {
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) return false;
    if (driver) {  // calls that need no scanner: the version text and a close of nothing
      auto version = reinterpret_cast<int32_t(WINAPI*)(char*)>(
          reinterpret_cast<void*>(GetProcAddress(module, "QFVersion")));
      auto release = reinterpret_cast<int32_t(WINAPI*)()>(
          reinterpret_cast<void*>(GetProcAddress(module, "QFReleaseDev")));
      char text[QUENFEL_VERSION_BYTES] = {};
      if (!version || !release || version(text) != 1 || release() != 1) return false;
    }
    FreeLibrary(module);
    return GetModuleHandleA(dll) == nullptr;  // really unloaded, or nothing was measured
  };
  ASSERT_TRUE(cycle()) << "the first cycle did not load and unload " << dll;
  // The host thread runs from before the first measurement to after the last (its stack and the
  // platform's per-thread memory are not the DLL's), and holds no event while one is taken.
  std::atomic<bool> cycling{true};
  std::mutex betweenRounds;
  HostEvents events;
  std::thread host([&] {
    while (cycling.load()) {
      const std::lock_guard<std::mutex> round(betweenRounds);
      events.Round();
    }
  });
  auto measure = [&] {
    const std::lock_guard<std::mutex> idle(betweenRounds);
    return MeasureResources();
  };
  while (events.made == 0) Sleep(1);
  const ProcessResources before = measure();
  int failures = 0;
  for (int i = 0; i < kCycles; ++i)
    if (!cycle()) ++failures;
  const ProcessResources after = measure();
  cycling.store(false);
  host.join();
  std::printf("host thread: %ld events made, %ld found closed or broken behind its back\n",
              events.made.load(), events.broken.load());
  EXPECT_GT(events.made, 0);
  EXPECT_EQ(events.broken, 0) << "an unload closed a handle that the host had made";
  std::printf(
      "%s, %d load/unload cycles after the first: handles %ld -> %ld, threads %ld -> %ld, "
      "private memory %lld -> %lld bytes\n",
      dll, kCycles, before.handles, after.handles, before.threads, after.threads, before.privateBytes,
      after.privateBytes);
  EXPECT_EQ(failures, 0);
  EXPECT_LE(after.handles - before.handles, kCycleHandleSlack);
  EXPECT_LE(after.threads, before.threads);
  EXPECT_LE(after.privateBytes - before.privateBytes, kCycleMemorySlack);
}

// CRC-32 (IEEE 802.3, as zlib computes it), the checksum a template keeps of its bytes 8 on.
uint32_t Crc32(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A variant of a template (of at least two minutiae): the reliabilities of its first two minutiae
// set from `n` (0..4095), the checksum made right, so that every variant is a template of its own.
void MakeVariant(uint8_t* t, uint32_t n) {
  for (int slot = 0; slot < 2; ++slot) {
    uint8_t* top = t + 184 + 4 * slot + 3;  // bits 26-31 of the slot: the reliability
    *top = static_cast<uint8_t>((*top & 0x03) | ((n >> (6 * slot)) & 63) << 2);
  }
  const uint32_t crc = Crc32(t + 8, 504);
  for (int k = 0; k < 4; ++k) t[4 + k] = static_cast<uint8_t>(crc >> (8 * k));
}

template <typename Function>
Function Proc(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// In a child: a gallery of synthetic fingers (variants of a few, so it is large and every entry is
// prepared and kept), searched on eight threads with the library loaded just before and unloaded just
// after, kSearchCycles times. The prepared gallery (some 20 MB a cycle) goes back at every unload.
TEST(LifetimeChild, UnloadRightAfterASearch) {
  if (std::getenv(kSearchVariable) == nullptr) GTEST_SKIP() << "runs only as a child of ModuleLifetime tests";
  using GenCharProc = int32_t(WINAPI*)(uint8_t*, uint8_t*);
  using SearchProc = int32_t(WINAPI*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*);
  using SettingsProc = int32_t(WINAPI*)(int32_t, int32_t);
  const std::string path = ExeDirectory() + "\\VEK_DLL_DORVE.dll";
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  const auto genChar = Proc<GenCharProc>(module, "GenChar");
  ASSERT_NE(genChar, nullptr);
  std::vector<uint8_t> fingers, probe(512);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    vscan::GreyImage image = vscan::RenderImpression(*vscan::GenerateMasterFinger(seed), 0);
    uint8_t t[512];
    if (genChar(image.pixels.data(), t) != 0) fingers.insert(fingers.end(), t, t + 512);
  }
  vscan::GreyImage again = vscan::RenderImpression(*vscan::GenerateMasterFinger(3), 1);
  ASSERT_NE(genChar(again.pixels.data(), probe.data()), 0);
  FreeLibrary(module);
  ASSERT_GE(fingers.size(), 4u * 512);
  std::vector<uint8_t> gallery;
  while (gallery.size() < kSearchGallery * 512u)
    gallery.insert(gallery.end(), fingers.begin(), fingers.end());
  gallery.resize(kSearchGallery * 512u);
  for (uint32_t i = 0; i < kSearchGallery; ++i) MakeVariant(&gallery[i * 512u], i);

  int32_t firstIndex = -2, firstScore = -1, differing = 0;
  ProcessResources before{};
  for (int cycle = 0; cycle < kSearchCycles; ++cycle) {
    if (cycle == kSearchCycles / 2) before = MeasureResources();
    module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto settings = Proc<SettingsProc>(module, "SetSearchSettings");
    const auto search = Proc<SearchProc>(module, "QuickSort");
    ASSERT_TRUE(settings && search);
    settings(0, 8);
    int32_t best = -2;
    const int32_t score = search(probe.data(), gallery.data(), kSearchGallery, 0, &best);
    FreeLibrary(module);  // at once: no worker of the search may still be in the library
    if (cycle == 0) firstIndex = best, firstScore = score;
    differing += best != firstIndex || score != firstScore;
  }
  const ProcessResources after = MeasureResources();
  std::printf("%d searches, each followed by an unload: private memory %lld -> %lld bytes\n",
              kSearchCycles - kSearchCycles / 2, before.privateBytes, after.privateBytes);
  EXPECT_GE(firstIndex, 0);
  EXPECT_GT(firstScore, 0);
  EXPECT_EQ(differing, 0);
  EXPECT_LE(after.privateBytes - before.privateBytes, kSearchMemorySlack) << "the prepared gallery stayed";
  // The pool gives back its hold on the library once the last callback has returned.
  for (int wait = 0; wait < 100 && GetModuleHandleA("VEK_DLL_DORVE.dll") != nullptr; ++wait) Sleep(20);
  EXPECT_EQ(GetModuleHandleA("VEK_DLL_DORVE.dll"), nullptr) << "the library stayed loaded";
}

class ModuleLifetime : public ScannerTest, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(ModuleLifetime, TheProcessEndsNormally) {
  const LifetimeCase& c = GetParam();
  SetDevices({Device{"Talvora Virtual Scanner", {{"FrameFile", Scratch("frame.bmp")}, {"FrameRate", 60u}}}});
  WriteBmp24(Scratch("frame.bmp"), NoiseImage(320, 240, 5));
  const ChildOutcome child =
      RunThisProgram("LifetimeChild.EndWithTheScannerOpen", {{kLifetimeVariable, c.setting}},
                     Scratch("child.out"), kChildTimeLimitMs);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << "the child was still running after " << kChildTimeLimitMs << " ms:\n"
                              << child.output;
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

INSTANTIATE_TEST_SUITE_P(Endings, ModuleLifetime, ::testing::ValuesIn(kLifetimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LoadUnloadCycles : public ScannerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoadUnloadCycles, LeaveNothingBehind) {
  const ChildOutcome child = RunThisProgram("LifetimeChild.LoadAndUnload", {{kCyclesVariable, GetParam()}},
                                            Scratch("child.out"), kChildTimeLimitMs);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << child.output;
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  // The figures, for the record.
  const size_t line = child.output.find(GetParam());
  if (line != std::string::npos)
    std::printf("%s", child.output.substr(line, child.output.find('\n', line) - line + 1).c_str());
}

TEST_P(LoadUnloadCycles, CloseEachHandleOnce) {
  const ChildOutcome child =
      RunThisProgram("LifetimeChild.UnloadClosesEachHandleOnce", {{kClosesVariable, GetParam()}},
                     Scratch("child.out"), kChildTimeLimitMs);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << child.output;
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

class UnloadAfterSearch : public ScannerTest {};

TEST_F(UnloadAfterSearch, LeavesNoWorkerInTheLibrary) {
  const ChildOutcome child = RunThisProgram("LifetimeChild.UnloadRightAfterASearch", {{kSearchVariable, "1"}},
                                            Scratch("child.out"), kChildTimeLimitMs);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << child.output;
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

INSTANTIATE_TEST_SUITE_P(Dlls, LoadUnloadCycles, ::testing::Values("Quenfel.dll", "VEK_DLL_DORVE.dll"),
                         [](const auto& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

}  // namespace
}  // namespace quenfel::e2e
