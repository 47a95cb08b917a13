// Graph assembly and teardown against COM fakes: the successful build, one row per failure point,
// the stream configuration search, the video-port renderer, the connection tries, the capture
// format of capability 9, and the release orders.
#include <gtest/gtest.h>

#include <functional>

#include "capture/capture_messages.h"
#include "capture/frame_grabber_callback.h"
#include "capture_test_support.h"
#include "fake_directshow.h"
#include "image/capture_finger_image.h"

namespace quenfel {
namespace {

using namespace fakes;
namespace msg = capture_messages;

std::vector<std::string> CallsOtherThanReleases() {
  std::vector<std::string> calls;
  for (const std::string& entry : CallLog()) {
    if (entry.rfind("Release ", 0) != 0) calls.push_back(entry);
  }
  return calls;
}

constexpr unsigned kAllMembers =
    kGraph | kCaptureFilter | kProcAmp | kCameraControl | kGrabber | kStreamConfig;
constexpr unsigned kDeviceMembers = kGraph | kCaptureFilter | kProcAmp | kCameraControl;

class CaptureGraph : public ::testing::Test {
 protected:
  ConfigFile config{nullptr};
  FakeWorld world;
  CaptureEngine engine;
};

TEST_F(CaptureGraph, BuildsAndRunsTheGraphInOrder) {
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  const std::vector<std::string> expected = {
      "CreateClassEnumerator video input flags 0",
      "Reset",
      "Next 1",
      "BindToStorage Device1 moniker",
      "Read FriendlyName as BSTR",
      "BindToObject Device1 moniker",
      "AddFilter Cap",
      "Grabber SetMediaType",
      "AddFilter Grabber",
      "SetFiltergraph Graph",
      "FindInterface Capture Interleaved Device1",
      "FindInterface Capture Video Device1",
      "GetStreamCaps 9",
      "SetFormat 320x240 image 230400 frame 333333",
      "FindPin Device1 output VideoPort none unconnected 0 index 0",
      "RenderStream Preview Interleaved Device1 -> GrabberFilter -> null",
      "Grabber GetConnectedMediaType",
      "Grabber SetBufferSamples 0",
      "Grabber SetOneShot 0",
      "Grabber SetCallback 1",
      "Video put_Owner 0",
      "Video put_Visible 0",
      "Video put_AutoShow 0",
      "Video put_WindowState 0",
      "Run",
  };
  EXPECT_EQ(CallsOtherThanReleases(), expected);
  EXPECT_EQ(HeldMembers(engine), kAllMembers);
  EXPECT_EQ(engine.CaptureFilter, world.Device().filter.Interface());
  EXPECT_EQ(world.grabber.callback, FrameGrabberCallbackInstance());
  EXPECT_EQ(world.graph.filterNames, (std::vector<std::wstring>{L"Cap", L"Grabber"}));
  // Every member holds exactly one reference of its own.
  EXPECT_EQ(world.Device().procAmp.References(), 1);
  EXPECT_EQ(world.Device().camera.References(), 1);
  EXPECT_EQ(world.grabber.References(), 1);
  EXPECT_EQ(world.streamConfig.References(), 1);
  EXPECT_EQ(world.builder.References(), 0);
  EXPECT_EQ(world.mediaControl.References(), 0);
  EXPECT_EQ(world.videoWindow.References(), 0);

  engine.TearDownCaptureGraph();
  EXPECT_EQ(HeldMembers(engine), 0u);
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(CaptureGraph, GrabberAcceptsAny24BitRgbVideo) {
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  const AM_MEDIA_TYPE& type = world.grabber.requested;
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(type.formattype, GUID_NULL);
  EXPECT_TRUE(type.bFixedSizeSamples);
  EXPECT_FALSE(type.bTemporalCompression);
  EXPECT_EQ(type.lSampleSize, 1u);
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
  EXPECT_EQ(type.pUnk, nullptr);
  engine.TearDownCaptureGraph();
}

TEST_F(CaptureGraph, BuildReleasesItsOwnValuesInOrder) {
  world.builder.videoPortStatus = S_OK;  // so that the null renderer and the pin are in play too
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  std::vector<std::string> releases = Calls("Release ");
  ASSERT_GE(releases.size(), 6u);
  releases.erase(releases.begin(), releases.end() - 6);
  EXPECT_EQ(releases, (std::vector<std::string>{"Release MediaControl", "Release NullRenderer",
                                                "Release VideoPortPin", "Release Builder",
                                                "Release Graph",  // the builder's hold on the graph
                                                "Release GrabberFilter"}));
  engine.TearDownCaptureGraph();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(CaptureGraph, TeardownStopsFirstThenReleasesInOrder) {
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  CallLog().clear();
  engine.TearDownCaptureGraph();
  EXPECT_EQ(CallLog(), (std::vector<std::string>{
                           "Stop",
                           "Video put_Visible 0",
                           "Video put_Owner 0",
                           "Release Device1",  // CaptureFilter
                           "Release Graph",    // the graph's last reference lets its filters go
                           "Release Device1",
                           "Release GrabberFilter",
                           "Release Grabber",
                           "Release Device1 ProcAmp",
                           "Release Device1 CameraControl",
                           "Release StreamConfig",
                           "Release VideoWindow",
                           "Release MediaControl",
                       }));
}

TEST_F(CaptureGraph, TeardownWithoutGraphDoesNothingAndTwiceEqualsOnce) {
  engine.TearDownCaptureGraph();
  EXPECT_TRUE(CallLog().empty());

  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  engine.TearDownCaptureGraph();
  CallLog().clear();
  engine.TearDownCaptureGraph();
  EXPECT_TRUE(CallLog().empty());
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(CaptureGraph, MissingCameraControlsAreReportedAndTheBuildGoesOn) {
  world.Device().filter.Refuse(__uuidof(IAMVideoProcAmp));
  world.Device().filter.Refuse(__uuidof(IAMCameraControl));
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{msg::kNoProcAmp, msg::kNoCameraControl}));
  EXPECT_EQ(ReportedStatuses(), (std::vector<HRESULT>{E_NOINTERFACE, E_NOINTERFACE}));
  EXPECT_EQ(HeldMembers(engine), kAllMembers & ~(kProcAmp | kCameraControl));
  engine.TearDownCaptureGraph();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

// --- One row per failure point of the build ---------------------------------------------------

struct FailurePoint {
  const char* title;
  std::function<void(FakeWorld&)> arrange;
  const char* message;
  unsigned membersFilled;
  HRESULT status;                // reported with the message: the status that failed there (S_OK: none)
  const char* reason = nullptr;  // a line of its own after the message, saying why
};

void PrintTo(const FailurePoint& point, std::ostream* out) { *out << point.title; }

// Each failing call answers a status of its own, so that the report shows it is the one passed on.
const FailurePoint kFailurePoints[] = {
    {"1 filter graph not creatable", [](FakeWorld& w) { w.graphClass.status = REGDB_E_CLASSNOTREG; },
     msg::kNoFilterGraph, 0, REGDB_E_CLASSNOTREG},
    {"2 no scanner", [](FakeWorld& w) { w.RemoveDevices(); }, msg::kNoCaptureDevice, kGraph, S_OK,
     "There is no scanner 1: no scanner is attached (no video-input device has \"Talvora\" in its name)"},
    {"2 scanner not bindable", [](FakeWorld& w) { w.Device().moniker.bindable = false; },
     msg::kNoCaptureDevice, kGraph, S_OK, "Scanner 1 (\"Talvora Fingerprint Scanner\") could not be bound"},
    {"4 capture filter refused", [](FakeWorld& w) { w.graph.addFilterStatus[L"Cap"] = E_ACCESSDENIED; },
     msg::kAddCaptureFilter, kDeviceMembers, E_ACCESSDENIED},
    {"5 sample grabber not creatable", [](FakeWorld& w) { w.grabberClass.status = REGDB_E_CLASSNOTREG; },
     msg::kNoSampleGrabber, kDeviceMembers, REGDB_E_CLASSNOTREG},
    {"6 media type refused", [](FakeWorld& w) { w.grabber.setMediaTypeStatus = E_INVALIDARG; },
     msg::kSetGrabberMediaType, kDeviceMembers | kGrabber, E_INVALIDARG},
    {"7 grabber refused", [](FakeWorld& w) { w.graph.addFilterStatus[L"Grabber"] = VFW_E_DUPLICATE_NAME; },
     msg::kAddSampleGrabber, kDeviceMembers | kGrabber, VFW_E_DUPLICATE_NAME},
    {"8 graph builder not creatable", [](FakeWorld& w) { w.builderClass.status = E_NOINTERFACE; },
     msg::kNoGraphBuilder, kDeviceMembers | kGrabber, E_NOINTERFACE},
    {"9 SetFiltergraph refused", [](FakeWorld& w) { w.builder.setGraphStatus = E_UNEXPECTED; },
     msg::kSetFilterGraph, kDeviceMembers | kGrabber, E_UNEXPECTED},
    {"12 null renderer not creatable",
     [](FakeWorld& w) {
       w.builder.videoPortStatus = S_OK;
       w.nullRendererClass.status = REGDB_E_CLASSNOTREG;
     },
     msg::kNoNullRenderer, kAllMembers, REGDB_E_CLASSNOTREG},
    {"12 null renderer refused",
     [](FakeWorld& w) {
       w.builder.videoPortStatus = S_OK;
       w.graph.addFilterStatus[L"NULL renderer"] = E_OUTOFMEMORY;
     },
     msg::kAddNullRenderer, kAllMembers, E_OUTOFMEMORY},
    // The status of the last of the three tries is the one reported.
    {"13 no connection",
     [](FakeWorld& w) {
       w.builder.renderStatus = {E_FAIL, VFW_E_NO_ACCEPTABLE_TYPES, VFW_E_CANNOT_CONNECT};
     },
     msg::kRenderStream, kAllMembers, VFW_E_CANNOT_CONNECT},
    {"14 connected media type unreadable",
     [](FakeWorld& w) { w.grabber.connectedTypeStatus = VFW_E_NOT_CONNECTED; }, msg::kConnectedMediaType,
     kAllMembers, VFW_E_NOT_CONNECTED},
    {"16 no video window", [](FakeWorld& w) { w.graph.Refuse(__uuidof(IVideoWindow)); }, msg::kNoVideoWindow,
     kAllMembers, E_NOINTERFACE},
    {"17 run refused", [](FakeWorld& w) { w.mediaControl.runStatus = VFW_E_NO_DISPLAY_PALETTE; },
     msg::kRunGraph, kAllMembers, VFW_E_NO_DISPLAY_PALETTE},
    {"17 no media control", [](FakeWorld& w) { w.graph.Refuse(__uuidof(IMediaControl)); }, msg::kRunGraph,
     kAllMembers, E_NOINTERFACE},
};

class BuildFailure : public ::testing::TestWithParam<FailurePoint> {
 protected:
  ConfigFile config{nullptr};
  FakeWorld world;
};

TEST_P(BuildFailure, ReturnsEFailWithTheMessageAndLeavesWhatItFilled) {
  GetParam().arrange(world);
  CaptureEngine engine;
  EXPECT_EQ(engine.BuildCaptureGraph(nullptr), E_FAIL);
  std::vector<std::string> reports = Reports();
  std::vector<HRESULT> statuses = ReportedStatuses();
  if (GetParam().reason != nullptr) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), GetParam().reason);
    reports.pop_back();
    statuses.pop_back();
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), GetParam().message);
  EXPECT_EQ(statuses.back(), GetParam().status);
  EXPECT_EQ(HeldMembers(engine), GetParam().membersFilled);

  engine.TearDownCaptureGraph();
  EXPECT_EQ(HeldMembers(engine), 0u);
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_P(BuildFailure, OpenFailsAndKeepsNothingOfTheHalfBuiltGraph) {
  GetParam().arrange(world);
  CaptureEngine engine;
  EXPECT_FALSE(engine.Open(nullptr));
  EXPECT_EQ(HeldMembers(engine), 0u);
  EXPECT_TRUE(world.graph.filterNames.empty());
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});  // graph, filters and every local released once
  engine.Close();
}

INSTANTIATE_TEST_SUITE_P(Steps, BuildFailure, ::testing::ValuesIn(kFailurePoints));

// --- Stream configuration, renderer and connection --------------------------------------------

struct StreamConfigSearch {
  const char* title;
  HRESULT interleaved;
  HRESULT video;
  std::vector<std::string> searches;
  bool found;
};

void PrintTo(const StreamConfigSearch& c, std::ostream* out) { *out << c.title; }

class StreamConfigLookup : public CaptureGraph, public ::testing::WithParamInterface<StreamConfigSearch> {};

TEST_P(StreamConfigLookup, TriesInterleavedThenVideo) {
  const StreamConfigSearch& c = GetParam();
  world.builder.findInterleavedStatus = c.interleaved;
  world.builder.findVideoStatus = c.video;
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(Calls("FindInterface"), c.searches);
  EXPECT_EQ(engine.StreamConfig.Get(), c.found ? world.streamConfig.Interface() : nullptr);
  EXPECT_EQ(Calls("GetStreamCaps").size(), c.found ? 1u : 0u);
  EXPECT_EQ(Reports(), c.found ? std::vector<std::string>{} : std::vector<std::string>{msg::kNoStreamConfig});
  engine.TearDownCaptureGraph();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

const std::string kFindInterleaved = "FindInterface Capture Interleaved Device1";
const std::string kFindVideo = "FindInterface Capture Video Device1";

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamConfigLookup,
    ::testing::Values(
        StreamConfigSearch{"interleaved found", S_OK, E_FAIL, {kFindInterleaved}, true},
        StreamConfigSearch{"only for video", E_NOINTERFACE, S_OK, {kFindInterleaved, kFindVideo}, true},
        StreamConfigSearch{
            "interleaved not S_OK is searched again", S_FALSE, S_OK, {kFindInterleaved, kFindVideo}, true},
        StreamConfigSearch{"none", E_NOINTERFACE, E_NOINTERFACE, {kFindInterleaved, kFindVideo}, false}));

TEST_F(CaptureGraph, VideoPortPinGetsTheNullRenderer) {
  world.builder.videoPortStatus = S_OK;
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(world.nullRendererClass.created, 1);
  EXPECT_EQ(world.graph.filterNames, (std::vector<std::wstring>{L"Cap", L"Grabber", L"NULL renderer"}));
  EXPECT_EQ(
      Calls("RenderStream"),
      std::vector<std::string>{"RenderStream Preview Interleaved Device1 -> GrabberFilter -> NullRenderer"});
  engine.TearDownCaptureGraph();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(CaptureGraph, VideoPortSearchOtherThanSOkMeansTheDefaultRenderer) {
  world.builder.videoPortStatus = S_FALSE;
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(world.nullRendererClass.created, 0);
  EXPECT_EQ(Calls("RenderStream"),
            std::vector<std::string>{"RenderStream Preview Interleaved Device1 -> GrabberFilter -> null"});
  engine.TearDownCaptureGraph();
}

struct ConnectionTries {
  std::vector<HRESULT> statuses;
  std::vector<std::string> tries;
};

class Connection : public CaptureGraph, public ::testing::WithParamInterface<ConnectionTries> {};

TEST_P(Connection, TriesPreviewInterleavedPreviewVideoCaptureVideo) {
  world.builder.renderStatus = GetParam().statuses;
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(Calls("RenderStream"), GetParam().tries);
  engine.TearDownCaptureGraph();
}

const std::string kPreviewInterleaved = "RenderStream Preview Interleaved Device1 -> GrabberFilter -> null";
const std::string kPreviewVideo = "RenderStream Preview Video Device1 -> GrabberFilter -> null";
const std::string kCaptureVideo = "RenderStream Capture Video Device1 -> GrabberFilter -> null";

INSTANTIATE_TEST_SUITE_P(
    Tries, Connection,
    ::testing::Values(ConnectionTries{{VFW_S_NOPREVIEWPIN}, {kPreviewInterleaved}},
                      ConnectionTries{{E_FAIL, S_OK}, {kPreviewInterleaved, kPreviewVideo}},
                      ConnectionTries{{E_FAIL, VFW_E_CANNOT_CONNECT, S_OK},
                                      {kPreviewInterleaved, kPreviewVideo, kCaptureVideo}}));

// --- Capture format of capability 9 -----------------------------------------------------------

struct FormatCase {
  const char* title;
  const char* config;  // quenfel.ini beside the test program, or none
  int capabilities;
  GUID formatType;
  DWORD formatBlockBytes;
  HRESULT setFormatStatus;
  int32_t modeBefore;
  std::vector<std::string> setFormats;
  int32_t modeAfter;
  std::vector<std::string> reports;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.title; }

class CaptureFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  void TearDown() override { NativeQvgaMode = 0; }
};

// The image size follows the bitmap size; the frame time stays the device's.
const std::string kQvga = "SetFormat 320x240 image 230400 frame 333333";
const std::string kVga = "SetFormat 640x480 image 921600 frame 333333";
// A VIDEOINFOHEADER2 keeps its interlace, copy-protection, aspect-ratio and control fields.
const std::string kQvga2 = kQvga + " aspect 4:3 interlace 5 copy 1 control 128";
const std::string kVga2 = kVga + " aspect 4:3 interlace 5 copy 1 control 128";

TEST_P(CaptureFormat, SetsCapabilityNineAndTheQvgaMode) {
  const FormatCase& c = GetParam();
  ConfigFile config(c.config);
  FakeWorld world;
  world.streamConfig.capabilities = c.capabilities;
  world.streamConfig.formatType = c.formatType;
  world.streamConfig.formatBlockBytes = c.formatBlockBytes;
  world.streamConfig.setFormatStatus = c.setFormatStatus;
  NativeQvgaMode = c.modeBefore;
  CaptureEngine engine;

  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);  // the format never decides the build
  EXPECT_EQ(Calls("GetStreamCaps"), std::vector<std::string>{"GetStreamCaps 9"});
  EXPECT_EQ(Calls("SetFormat"), c.setFormats);
  EXPECT_EQ(NativeQvgaMode, c.modeAfter);
  EXPECT_EQ(Reports(), c.reports);
  engine.TearDownCaptureGraph();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});  // the capability's held object included
}

constexpr DWORD kVih = sizeof(VIDEOINFOHEADER);
constexpr DWORD kVih2 = sizeof(VIDEOINFOHEADER2);
const GUID kVi = FORMAT_VideoInfo;
const GUID kVi2 = FORMAT_VideoInfo2;
const GUID kDv = FORMAT_DvInfo;  // a format type whose block holds no bitmap header

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFormat,
    ::testing::Values(
        FormatCase{"no configuration file", nullptr, 12, kVi, kVih, S_OK, 0, {kQvga}, 1, {}},
        FormatCase{"ImgDPI 0", "[ImgDPI]\r\nImgDPI=0\r\n", 12, kVi, kVih, S_OK, 0, {kQvga}, 1, {}},
        FormatCase{"ImgDPI 1", "[ImgDPI]\r\nImgDPI=1\r\n", 12, kVi, kVih, S_OK, 1, {kVga}, 0, {}},
        FormatCase{"ImgDPI under another section",
                   "[Adjust]\r\nImgDPI=1\r\n",
                   12,
                   kVi,
                   kVih,
                   S_OK,
                   0,
                   {kQvga},
                   1,
                   {}},
        FormatCase{"ten capabilities", nullptr, 10, kVi, kVih, S_OK, 0, {kQvga}, 1, {}},
        FormatCase{"nine capabilities keep the mode at 1",
                   nullptr,
                   9,
                   kVi,
                   kVih,
                   S_OK,
                   1,
                   {},
                   1,
                   {msg::kGetStreamCaps}},
        FormatCase{"nine capabilities keep the mode at 0",
                   nullptr,
                   9,
                   kVi,
                   kVih,
                   S_OK,
                   0,
                   {},
                   0,
                   {msg::kGetStreamCaps}},
        FormatCase{
            "SetFormat refused", nullptr, 12, kVi, kVih, E_FAIL, 0, {kQvga}, 1, {msg::kSetStreamFormat}},
        FormatCase{
            "format block too short to resize", nullptr, 12, kVi, kVih - 1, S_OK, 1, {"SetFormat"}, 0, {}},
        FormatCase{
            "VIDEOINFOHEADER2 without configuration", nullptr, 12, kVi2, kVih2, S_OK, 0, {kQvga2}, 1, {}},
        FormatCase{"VIDEOINFOHEADER2 ImgDPI 1",
                   "[ImgDPI]\r\nImgDPI=1\r\n",
                   12,
                   kVi2,
                   kVih2,
                   S_OK,
                   1,
                   {kVga2},
                   0,
                   {}},
        FormatCase{"VIDEOINFOHEADER2 SetFormat refused",
                   nullptr,
                   12,
                   kVi2,
                   kVih2,
                   E_FAIL,
                   0,
                   {kQvga2},
                   1,
                   {msg::kSetStreamFormat}},
        // Long enough for a VIDEOINFOHEADER, too short for a VIDEOINFOHEADER2: applied unchanged.
        FormatCase{"VIDEOINFOHEADER2 block too short to resize",
                   nullptr,
                   12,
                   kVi2,
                   kVih2 - 1,
                   S_OK,
                   1,
                   {"SetFormat"},
                   0,
                   {}},
        FormatCase{"another format type is applied unchanged",
                   nullptr,
                   12,
                   kDv,
                   kVih2,
                   S_OK,
                   1,
                   {"SetFormat other unchanged"},
                   0,
                   {}}));

}  // namespace
}  // namespace quenfel
