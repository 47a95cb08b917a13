// Quenfel.dll as a host sees it: loaded with LoadLibraryA, every export found by its symbol and by its
// ordinal, calls made through those pointers, the algorithm double standing in for VEK_DLL_DORVE.dll.
// No scanner is open here (and none is attached), so every capture ends at once as a timeout.
#include <gtest/gtest.h>
#include <quenfel.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "algo_double_state.h"
#include "driver_test_support.h"

namespace quenfel {
namespace {

using algo_double::AlgoDouble;
using algo_double::ScriptResults;
using testing::Export;
using testing::ExportByOrdinal;

struct ExportRow {
  const char* symbol;
  int ordinal;
};

constexpr ExportRow kExports[] = {
    {FPExtractSymbol, 1},
    {FPGetFeatrueSymbol, 2},
    {FPGetImageSymbol, 3},
    {FPGetImagetoFileSymbol, 4},
    {FPInitSymbol, 5},
    {"FPIsFingerOn", 6},
    {FPMatchSymbol, 7},
    {FPReleaseSymbol, 8},
    {"FPSetVideoProperty", 9},
    {"QFCutRudimental", 10},
    {"QFCutRudimentalNoUpdate", 11},
    {"QFDetectFinger", 12},
    {"QFExtract", 13},
    {"QFIdentify", 14},
    {"QFInitDev", 15},
    {"QFInitDevEx", 16},
    {"QFLoadFeatureFromFile", 17},
    {"QFLoadFingerFromFile", 18},
    {"QFQuickSearch", 19},
    {"QFReadFingerFromSensor", 20},
    {"QFReleaseDev", 21},
    {"QFSaveFeatureToFile", 22},
    {"QFSaveFingerToFile", 23},
    {"QFVersion", 24},
};

class ExportedInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testing::QuenfelDll(), nullptr) << "Quenfel.dll beside the test program";
    algo_double::ResetAlgoDouble();
  }
  static int32_t Calls(algo_double::Function f) { return AlgoDouble().calls[f]; }
  static const algo_double::Call& LastCall() { return AlgoDouble().log[AlgoDouble().logCount - 1]; }
};

TEST_F(ExportedInterface, EveryNameAndOrdinalFindsTheSameEntry) {
  const HMODULE algorithm = GetModuleHandleA("VEK_DLL_DORVE.dll");
  for (const auto& row : kExports) {
    void* byName = Export<void*>(row.symbol);
    EXPECT_NE(byName, nullptr) << row.symbol;
    EXPECT_EQ(byName, ExportByOrdinal<void*>(row.ordinal)) << row.symbol;
  }
  EXPECT_EQ(ExportByOrdinal<void*>(25), nullptr);
  EXPECT_EQ(Export<void*>(FPMatchSymbol), Export<void*>("QFIdentify"));
  // The rudimental-cutting exports forward into the algorithm library: they are its functions.
  EXPECT_EQ(Export<void*>("QFCutRudimental"),
            reinterpret_cast<void*>(GetProcAddress(algorithm, "CutRudimental")));
  EXPECT_EQ(Export<void*>("QFCutRudimentalNoUpdate"),
            reinterpret_cast<void*>(GetProcAddress(algorithm, "CutRudimental_NoUpdataFile")));
}

TEST_F(ExportedInterface, VersionWritesItsTextAndTerminatorOnly) {
  const auto version = Export<int32_t(WINAPI*)(char*)>("QFVersion");
  char text[40];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(version(text), 1);
  EXPECT_STREQ(text, "ZR Scanner DLL Version 1.0");
  EXPECT_EQ(text[QUENFEL_VERSION_BYTES], 'x');
  EXPECT_EQ(version(nullptr), 0);
}

TEST_F(ExportedInterface, ForwardsPassArgumentsInOrderAndResultsUnchanged) {
  uint8_t a[512] = {}, b[512] = {}, gallery[3 * 512] = {}, image[QUENFEL_IMAGE_BYTES] = {};
  int32_t best = 7;

  ScriptResults(algo_double::kMatch2Fp, {-123, 456});
  EXPECT_EQ(Export<FPMatchProc>(FPMatchSymbol)(a, b), -123);
  EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(a));
  EXPECT_EQ(LastCall().args[1], reinterpret_cast<uintptr_t>(b));
  EXPECT_EQ(Export<int32_t(WINAPI*)(uint8_t*, uint8_t*)>("QFIdentify")(b, a), 456);
  EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(b));

  ScriptResults(algo_double::kQuickSort, {91});
  AlgoDouble().bestIndex = 2;
  const auto search =
      Export<int32_t(WINAPI*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*)>("QFQuickSearch");
  EXPECT_EQ(search(a, gallery, 3, 40, &best), 91);
  EXPECT_EQ(best, 2);
  const uintptr_t expected[5] = {reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(gallery), 3, 40,
                                 reinterpret_cast<uintptr_t>(&best)};
  EXPECT_TRUE(std::equal(expected, expected + 5, LastCall().args));
  EXPECT_EQ(Calls(algo_double::kSetSearchSettings), 1) << "the settings go on before the search";
  EXPECT_EQ(AlgoDouble().log[AlgoDouble().logCount - 2].function, algo_double::kSetSearchSettings);
  EXPECT_EQ(AlgoDouble().log[AlgoDouble().logCount - 2].args[0], 0u)
      << "no quenfel.ini: the library's default";
  EXPECT_EQ(AlgoDouble().log[AlgoDouble().logCount - 2].args[1], 0u);

  ScriptResults(algo_double::kGenChar, {-9});
  EXPECT_EQ(Export<int32_t(WINAPI*)(uint8_t*, uint8_t*)>("QFExtract")(image, a), -9);
  EXPECT_EQ(Export<FPExtractProc>(FPExtractSymbol)(image, b), -9);
  EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(image));
  EXPECT_EQ(LastCall().args[1], reinterpret_cast<uintptr_t>(b));

  ScriptResults(algo_double::kCutRudimental, {-77});
  EXPECT_EQ(Export<int32_t(WINAPI*)(const char*)>("QFCutRudimental")("C:\\x.bmp"), -77);
  ScriptResults(algo_double::kCutRudimentalNoUpdate, {78});
  EXPECT_EQ(Export<int32_t(WINAPI*)(uint8_t*)>("QFCutRudimentalNoUpdate")(image), 78);
  EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(image));
}

// quenfel.ini's [Search] values reach the algorithm library before each search, an edit from the next.
TEST_F(ExportedInterface, QuickSearchPassesTheSearchSettingsOfTheConfigurationFirst) {
  uint8_t probe[512] = {}, gallery[512] = {};
  int32_t best = 0;
  const auto search =
      Export<int32_t(WINAPI*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*)>("QFQuickSearch");
  const auto settings = [&] { return AlgoDouble().log[AlgoDouble().logCount - 2]; };
  testing::ScopedConfig config("[Search]\r\nCacheMegabytes=96\r\nThreads=3\r\n");
  search(probe, gallery, 1, 0, &best);
  EXPECT_EQ(settings().function, algo_double::kSetSearchSettings);
  EXPECT_EQ(settings().args[0], 96u);
  EXPECT_EQ(settings().args[1], 3u);
  config.Write("[Search]\r\nThreads=1\r\n");
  search(probe, gallery, 1, 0, &best);
  EXPECT_EQ(settings().args[0], 0u) << "a missing key: the library's default";
  EXPECT_EQ(settings().args[1], 1u);
  EXPECT_EQ(LastCall().function, algo_double::kQuickSort);
  EXPECT_EQ(search(nullptr, gallery, 1, 0, &best), 0);
  EXPECT_EQ(Calls(algo_double::kSetSearchSettings), 2) << "a refused call reads nothing";
}

TEST_F(ExportedInterface, DetectFingerAnswersByCodeAndGivesTheImageBackUnchanged) {
  const auto detect = Export<int32_t(WINAPI*)(uint8_t*)>("QFDetectFinger");
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const auto original = image;
  AlgoDouble().scribble = 0xEE;  // the algorithm writes over the image it is shown
  const struct {
    int32_t code, expected;
  } cases[] = {{0, 1}, {37, 1}, {1, 0}, {36, 0}, {38, 0}, {-1, 0}, {21845, 0}};
  for (const auto& c : cases) {
    ScriptResults(algo_double::kIsValidFinger, {c.code});
    EXPECT_EQ(detect(image.data()), c.expected) << "code " << c.code;
    EXPECT_EQ(image, original) << "code " << c.code;
    EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(image.data())) << "the host's own buffer";
  }
}

// A host may keep its image in read-only memory: an algorithm that only reads it leaves the
// presence test nothing to write back, so nothing is written (a write would be an access violation).
TEST_F(ExportedInterface, DetectFingerWritesNothingToAnImageTheAlgorithmLeftAlone) {
  const auto detect = Export<int32_t(WINAPI*)(uint8_t*)>("QFDetectFinger");
  auto* image = static_cast<uint8_t*>(VirtualAlloc(nullptr, QUENFEL_IMAGE_BYTES, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(image, nullptr);
  for (size_t i = 0; i < QUENFEL_IMAGE_BYTES; ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
  const std::vector<uint8_t> original(image, image + QUENFEL_IMAGE_BYTES);
  DWORD protection = 0;
  ASSERT_TRUE(VirtualProtect(image, QUENFEL_IMAGE_BYTES, PAGE_READONLY, &protection));
  AlgoDouble().scribble = -1;
  for (const auto& [code, expected] : {std::pair{0, 1}, {37, 1}, {1, 0}}) {
    ScriptResults(algo_double::kIsValidFinger, {code});
    EXPECT_EQ(detect(image), expected) << "code " << code;
    EXPECT_EQ(LastCall().args[0], reinterpret_cast<uintptr_t>(image)) << "the host's own buffer";
  }
  EXPECT_TRUE(std::equal(original.begin(), original.end(), image));
  VirtualFree(image, 0, MEM_RELEASE);
}

// With the scanner closed, a capture finds no frame-ready event and ends at once as a timeout.
TEST_F(ExportedInterface, CapturesWithTheScannerClosedEndAtOnceAsTimeouts) {
  testing::ScratchDirectory scratch;
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES, 0);
  const auto start = std::chrono::steady_clock::now();

  EXPECT_EQ(Export<int32_t(WINAPI*)(uint8_t*)>("QFReadFingerFromSensor")(image.data()), ScanTimeoutCode);
  EXPECT_EQ(Export<int(WINAPI*)()>("FPIsFingerOn")(), ScanTimeoutCode);
  EXPECT_EQ(Calls(algo_double::kIsValidFinger), 0) << "no presence test after a timeout";
  EXPECT_TRUE(Export<FPGetImageProc>(FPGetImageSymbol)(image.data()));

  std::string path = scratch.PathOf("closed.bmp");
  EXPECT_TRUE(
      Export<FPGetImagetoFileProc>(FPGetImagetoFileSymbol)(reinterpret_cast<unsigned char*>(path.data())));
  EXPECT_EQ(testing::ReadBytes(path).size(), static_cast<size_t>(QUENFEL_IMAGE_FILE_BYTES));
  std::string nowhere = scratch.PathOf("no\\such\\dir\\x.bmp");
  EXPECT_FALSE(
      Export<FPGetImagetoFileProc>(FPGetImagetoFileSymbol)(reinterpret_cast<unsigned char*>(nowhere.data())));

  // Not the 10-second frame wait: four captures together return well within it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(Export<bool(WINAPI*)(HWND)>("FPSetVideoProperty")(nullptr));
}

TEST_F(ExportedInterface, OpeningWithoutAScannerFailsAndClosingAlwaysSucceeds) {
  const auto release = Export<int32_t(WINAPI*)()>("QFReleaseDev");
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(release(), 1);
  Export<FPReleaseProc>(FPReleaseSymbol)();
  EXPECT_EQ(Export<int32_t(WINAPI*)(HWND)>("QFInitDev")(nullptr), 0);
  EXPECT_EQ(release(), 1);
  EXPECT_FALSE(Export<FPInitProc>(FPInitSymbol)(nullptr));
  EXPECT_EQ(Export<int32_t(WINAPI*)(HWND, int32_t)>("QFInitDevEx")(nullptr, 3), 0);
  EXPECT_EQ(release(), 1);
}

TEST_F(ExportedInterface, FilesRoundTripThroughTheExports) {
  testing::ScratchDirectory scratch;
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES), loaded(QUENFEL_IMAGE_BYTES, 0);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 256 + i);
  const std::string imagePath = scratch.PathOf("f.bmp"), templatePath = scratch.PathOf("t.dat");
  ASSERT_EQ(Export<int32_t(WINAPI*)(const uint8_t*, const char*)>("QFSaveFingerToFile")(image.data(),
                                                                                        imagePath.c_str()),
            1);
  ASSERT_EQ(Export<int32_t(WINAPI*)(const char*, uint8_t*)>("QFLoadFingerFromFile")(imagePath.c_str(),
                                                                                    loaded.data()),
            1);
  EXPECT_EQ(loaded, image);

  uint8_t featureTemplate[512], back[512] = {};
  for (int i = 0; i < 512; ++i) featureTemplate[i] = static_cast<uint8_t>(i ^ 0x5C);
  ASSERT_EQ(Export<int32_t(WINAPI*)(const uint8_t*, const char*)>("QFSaveFeatureToFile")(
                featureTemplate, templatePath.c_str()),
            1);
  ASSERT_EQ(
      Export<int32_t(WINAPI*)(const char*, uint8_t*)>("QFLoadFeatureFromFile")(templatePath.c_str(), back),
      1);
  EXPECT_EQ(std::memcmp(back, featureTemplate, 512), 0);
  EXPECT_EQ(testing::ReadBytes(templatePath).size(), 512u);
}

// Null pointers give each export's failure result, reach neither the algorithm nor the file system,
// and start no capture.
TEST_F(ExportedInterface, NullPointersGiveFailureAndTouchNothing) {
  testing::ScratchDirectory scratch;
  testing::ScopedConfig config("[Adjust]\r\nAdjust=1\r\n");  // a sensor read would classify its image
  uint8_t buffer[QUENFEL_IMAGE_BYTES] = {};
  int32_t best = 5;
  using Image = int32_t(WINAPI*)(uint8_t*);
  using Pair = int32_t(WINAPI*)(uint8_t*, uint8_t*);
  using Save = int32_t(WINAPI*)(const uint8_t*, const char*);
  using Load = int32_t(WINAPI*)(const char*, uint8_t*);
  const auto search =
      Export<int32_t(WINAPI*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t*)>("QFQuickSearch");
  const struct {
    const char* what;
    int32_t result;
  } cases[] = {
      {"QFDetectFinger", Export<Image>("QFDetectFinger")(nullptr)},
      {"QFReadFingerFromSensor", Export<Image>("QFReadFingerFromSensor")(nullptr)},
      {"FPGetImage", Export<FPGetImageProc>(FPGetImageSymbol)(nullptr)},
      {"FPGetImagetoFile", Export<FPGetImagetoFileProc>(FPGetImagetoFileSymbol)(nullptr)},
      {"FPGetFeatrue template", Export<FPGetFeatrueProc>(FPGetFeatrueSymbol)(nullptr, "x")},
      {"FPGetFeatrue sensor", Export<FPGetFeatrueProc>(FPGetFeatrueSymbol)(nullptr, nullptr)},
      {"QFExtract image", Export<Pair>("QFExtract")(nullptr, buffer)},
      {"QFExtract template", Export<Pair>("QFExtract")(buffer, nullptr)},
      {"FPExtract", Export<FPExtractProc>(FPExtractSymbol)(nullptr, buffer)},
      {"QFIdentify", Export<Pair>("QFIdentify")(buffer, nullptr)},
      {"FPMatch", Export<FPMatchProc>(FPMatchSymbol)(nullptr, buffer)},
      {"QFQuickSearch probe", search(nullptr, buffer, 1, 0, &best)},
      {"QFQuickSearch gallery", search(buffer, nullptr, 1, 0, &best)},
      {"QFQuickSearch index", search(buffer, buffer, 1, 0, nullptr)},
      {"QFSaveFingerToFile image", Export<Save>("QFSaveFingerToFile")(nullptr, "a.bmp")},
      {"QFSaveFingerToFile path", Export<Save>("QFSaveFingerToFile")(buffer, nullptr)},
      {"QFLoadFingerFromFile path", Export<Load>("QFLoadFingerFromFile")(nullptr, buffer)},
      {"QFLoadFingerFromFile image", Export<Load>("QFLoadFingerFromFile")("a.bmp", nullptr)},
      {"QFSaveFeatureToFile template", Export<Save>("QFSaveFeatureToFile")(nullptr, "t.dat")},
      {"QFSaveFeatureToFile path", Export<Save>("QFSaveFeatureToFile")(buffer, nullptr)},
      {"QFLoadFeatureFromFile path", Export<Load>("QFLoadFeatureFromFile")(nullptr, buffer)},
      {"QFLoadFeatureFromFile template", Export<Load>("QFLoadFeatureFromFile")("t.dat", nullptr)},
      {"QFVersion", Export<int32_t(WINAPI*)(char*)>("QFVersion")(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.what;
  EXPECT_EQ(AlgoDouble().logCount, 0) << "no call reached the algorithm";
  EXPECT_EQ(best, 5);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path())) << "no file was made";
}

}  // namespace
}  // namespace quenfel
