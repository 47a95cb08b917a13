// Camera profiles (the nine Set calls, their order, values and flags, the configuration behind
// them) and the capture device's property dialog, against fake camera controls.
#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "fake_directshow.h"

namespace quenfel {
namespace {

using namespace fakes;

struct ProfileValues {
  LONG brightness, saturation, gamma, exposure;
};

std::vector<std::string> NineSets(const ProfileValues& v) {
  auto set = [](const char* who, LONG property, LONG value) {
    return std::string(who) + " Set " + std::to_string(property) + " " + std::to_string(value) + " 2";
  };
  return {set("ProcAmp", 0, v.brightness),
          set("ProcAmp", 1, 33),
          set("ProcAmp", 2, 18),
          set("ProcAmp", 3, v.saturation),
          set("ProcAmp", 4, 4),
          set("ProcAmp", 5, v.gamma),
          set("ProcAmp", 6, 1),
          set("ProcAmp", 8, 1),
          set("Camera", 4, v.exposure)};
}

std::vector<std::string> SetCalls() {
  std::vector<std::string> calls;
  for (const std::string& entry : CallLog()) {
    if (entry.find(" Set ") != std::string::npos) calls.push_back(entry);
  }
  return calls;
}

constexpr char kThreeProfiles[] =
    "[DryFinger]\r\nsaturation=11\r\ngamma=12\r\nexposure=-3\r\n"
    "[NormalFinger]\r\nsaturation=21\r\ngamma=22\r\nexposure=-5\r\n"
    "[WetFinger]\r\nsaturation=31\r\ngamma=32\r\nexposure=-7\r\n";

class CameraProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    CallLog().clear();
    engine.ProcAmp = procAmp.Interface();
    engine.CameraControl = camera.Interface();
  }
  void TearDown() override {
    engine.ProcAmp.Reset();
    engine.CameraControl.Reset();
    EXPECT_EQ(procAmp.References(), 0);
    EXPECT_EQ(camera.References(), 0);
  }
  FakeProcAmp procAmp{"ProcAmp"};
  FakeCameraControl camera{"CameraControl"};
  CaptureEngine engine;
};

struct ProfileCase {
  int32_t fingerType;
  ProfileValues expected;
};

class ProfileByFingerType : public CameraProfile, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileByFingerType, WritesTheNineValuesInOrderInManualMode) {
  ConfigFile config(kThreeProfiles);
  engine.ApplyFingerProfile(GetParam().fingerType);
  EXPECT_EQ(SetCalls(), NineSets(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(FingerTypes, ProfileByFingerType,
                         ::testing::Values(ProfileCase{1, {20, 21, 22, -5}}, ProfileCase{3, {20, 21, 22, -5}},
                                           ProfileCase{-1, {20, 21, 22, -5}},
                                           ProfileCase{0, {20, 11, 12, -3}},
                                           ProfileCase{2, {15, 31, 32, -7}}));

TEST_F(CameraProfile, WithoutFileOrSectionTheConfiguredValuesAreZero) {
  {
    ConfigFile none(nullptr);
    engine.ApplyFingerProfile(2);
    EXPECT_EQ(SetCalls(), NineSets({15, 0, 0, 0}));
  }
  CallLog().clear();
  ConfigFile otherSections("[DryFinger]\r\ngamma=9\r\n");
  engine.ApplyFingerProfile(1);
  EXPECT_EQ(SetCalls(), NineSets({20, 0, 0, 0}));
}

TEST_F(CameraProfile, AnEditCountsFromTheNextCall) {
  ConfigFile config("[NormalFinger]\r\ngamma=100\r\n");
  engine.ApplyFingerProfile(1);
  EXPECT_EQ(SetCalls(), NineSets({20, 0, 100, 0}));
  CallLog().clear();
  config.Rewrite("[NormalFinger]\r\ngamma=140\r\n");
  engine.ApplyFingerProfile(1);
  EXPECT_EQ(SetCalls(), NineSets({20, 0, 140, 0}));
}

TEST_F(CameraProfile, ARefusedPropertyDoesNotKeepTheExposureFromTheCamera) {
  ConfigFile config(kThreeProfiles);
  procAmp.refusedProperties = {VideoProcAmp_BacklightCompensation, VideoProcAmp_Brightness};
  engine.ApplyFingerProfile(0);
  EXPECT_EQ(SetCalls(), NineSets({20, 11, 12, -3}));
}

TEST_F(CameraProfile, MissingInterfacesAreLeftOut) {
  ConfigFile config(kThreeProfiles);
  const std::vector<std::string> nine = NineSets({20, 21, 22, -5});

  engine.ProcAmp.Reset();
  engine.ApplyFingerProfile(1);
  EXPECT_EQ(SetCalls(), std::vector<std::string>(nine.end() - 1, nine.end()));

  CallLog().clear();
  engine.ProcAmp = procAmp.Interface();
  engine.CameraControl.Reset();
  engine.ApplyFingerProfile(1);
  EXPECT_EQ(SetCalls(), std::vector<std::string>(nine.begin(), nine.end() - 1));
}

// --- The property dialog ------------------------------------------------------------------------

class DeviceProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    CallLog().clear();
    LastPropertyFrame() = {};
  }
  void Attach() {
    device.filter.AddRef();
    engine.CaptureFilter = device.filter.Interface();
  }
  void TearDown() override {
    engine.TearDownCaptureGraph();  // releases the attached filter
    for (FakeObject* object : device.Objects()) EXPECT_EQ(object->References(), 0) << object->Name();
  }
  FakeDevice device{L"Talvora", "Device"};
  CaptureEngine engine;
};

constexpr GUID kPageA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kPageB = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

TEST_F(DeviceProperties, ShowsTheDevicePagesForTheCaptureFilter) {
  Attach();
  device.pages.pages = {kPageA, kPageB};
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(engine.ShowDeviceProperties(owner), 1);
  const PropertyFrameCall& call = LastPropertyFrame();
  EXPECT_EQ(call.calls, 1);
  EXPECT_EQ(call.owner, owner);
  EXPECT_EQ(call.object, static_cast<IUnknown*>(device.filter.Interface()));
  EXPECT_EQ(call.pages, (std::vector<GUID>{kPageA, kPageB}));
}

TEST_F(DeviceProperties, ADeviceWithoutPagesStillGetsTheDialogRequested) {
  Attach();
  EXPECT_EQ(engine.ShowDeviceProperties(nullptr), 1);
  EXPECT_EQ(LastPropertyFrame().calls, 1);
  EXPECT_TRUE(LastPropertyFrame().pages.empty());
}

TEST_F(DeviceProperties, NothingIsShownWithoutTheScannerOrItsPages) {
  EXPECT_EQ(engine.ShowDeviceProperties(nullptr), 0);  // not open

  Attach();
  device.filter.Refuse(__uuidof(ISpecifyPropertyPages));
  EXPECT_EQ(engine.ShowDeviceProperties(nullptr), 0);
  EXPECT_EQ(LastPropertyFrame().calls, 0);
}

TEST_F(DeviceProperties, AFailedGetPagesNeverHandsItsListOn) {
  Attach();
  device.pages.status = E_OUTOFMEMORY;  // the fake leaves a junk count and pointer behind
  EXPECT_EQ(engine.ShowDeviceProperties(nullptr), 0);
  EXPECT_EQ(LastPropertyFrame().calls, 0);
  EXPECT_EQ(Calls("GetPages").size(), 1u);
}

}  // namespace
}  // namespace quenfel
