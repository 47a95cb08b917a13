// Finding the scanner among fake video-input devices: matching by friendly name, counting matching
// devices only, DeviceIndex, devices that cannot be read or bound, and an empty category; and the
// reason reported when none was bound.
#include <gtest/gtest.h>

#include "capture/capture_messages.h"
#include "capture_test_support.h"
#include "fake_directshow.h"

namespace quenfel {
namespace {

using namespace fakes;
namespace msg = capture_messages;

struct DeviceSetup {
  const wchar_t* friendlyName;
  HRESULT storageStatus = S_OK;
  HRESULT readStatus = S_OK;
  bool bindable = true;
  HRESULT bindStatus = E_FAIL;
};

struct SelectionCase {
  const char* title;
  std::vector<DeviceSetup> devices;
  int32_t deviceIndex;
  int boundDevice;  // 1-based position in `devices`; 0 when nothing is bound
  // When nothing is bound: the reason's lines, each with the status reported with it.
  std::vector<std::pair<std::string, HRESULT>> reason = {};
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.title; }

class DeviceSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DeviceSelection, BindsTheChosenMatchingDevice) {
  const SelectionCase& c = GetParam();
  FakeWorld world;
  world.RemoveDevices();
  for (const DeviceSetup& setup : c.devices) {
    FakeDevice& device = world.AddDevice(setup.friendlyName);
    device.moniker.storageStatus = setup.storageStatus;
    device.bag.readStatus = setup.readStatus;
    device.moniker.bindable = setup.bindable;
    device.moniker.bindStatus = setup.bindStatus;
  }
  DeviceIndexScope index(c.deviceIndex);
  CaptureEngine engine;

  IBaseFilter* slot = reinterpret_cast<IBaseFilter*>(static_cast<uintptr_t>(0x10));  // must be overwritten
  DeviceSearch search;
  engine.FindCaptureDevice(&slot, &search);

  IBaseFilter* expected = c.boundDevice == 0 ? nullptr : world.Device(c.boundDevice - 1).filter.Interface();
  EXPECT_EQ(slot, expected);
  EXPECT_TRUE(Reports().empty());
  if (slot != nullptr) {
    EXPECT_EQ(world.Device(c.boundDevice - 1).filter.References(), 1);  // the caller's one reference
    slot->Release();
  } else {
    ReportDeviceSearch(search, c.deviceIndex, engine.FriendlyNamePattern.c_str());
    std::vector<std::pair<std::string, HRESULT>> reported;
    const std::vector<HRESULT> statuses = ReportedStatuses();
    for (size_t i = 0; i < Reports().size(); ++i) reported.emplace_back(Reports()[i], statuses[i]);
    EXPECT_EQ(reported, c.reason);
  }
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

const DeviceSetup kPlainCamera{L"USB 2.0 Camera"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSelection,
    ::testing::Values(
        SelectionCase{"second match skips a device without the pattern",
                      {kPlainCamera, {L"Talvora A"}, {L"Talvora B"}},
                      2,
                      3},
        SelectionCase{"first match", {kPlainCamera, {L"Talvora A"}, {L"Talvora B"}}, 1, 2},
        SelectionCase{"pattern anywhere in the name", {{L"Vendor Talvora-Cam 2"}}, 1, 1},
        SelectionCase{"non-ASCII name before the pattern", {{L"Cam\u00e9ra Talvora"}}, 1, 1},
        SelectionCase{
            "other letter case does not match",
            {{L"talvora scanner"}, {L"TALVORA"}},
            1,
            0,
            {{"There is no scanner 1: no scanner is attached (no video-input device has \"Talvora\" "
              "in its name)",
              S_OK}}},
        SelectionCase{"index 0 is the first", {{L"Talvora A"}, {L"Talvora B"}}, 0, 1},
        SelectionCase{"negative index is the first", {{L"Talvora A"}, {L"Talvora B"}}, -7, 1},
        SelectionCase{
            "index above the matching devices",
            {{L"Talvora A"}, kPlainCamera, {L"Talvora B"}},
            3,
            0,
            {{"There is no scanner 3: 2 scanners are attached (video-input devices with \"Talvora\" "
              "in their name)",
              S_OK}}},
        SelectionCase{
            "index above the only matching device",
            {{L"Talvora A"}},
            2,
            0,
            {{"There is no scanner 2: 1 scanner is attached (video-input devices with \"Talvora\" in "
              "their name)",
              S_OK}}},
        SelectionCase{"unbindable match gives way to the next",
                      {{L"Talvora A", S_OK, S_OK, false}, {L"Talvora B"}},
                      1,
                      2},
        SelectionCase{
            "only match unbindable",
            {{L"Talvora A", S_OK, S_OK, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}},
            1,
            0,
            {{"Scanner 1 (\"Talvora A\") could not be bound", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}},
        // Each scanner from the one asked for on is named with its own status; those before it are
        // not tried, and past four the rest are counted.
        SelectionCase{"every scanner from the index on unbindable",
                      {{L"Talvora A", S_OK, S_OK, false},
                       {L"Talvora B", S_OK, S_OK, false, E_ACCESSDENIED},
                       kPlainCamera,
                       {L"Talvora C", S_OK, S_OK, false, VFW_E_INVALID_FILE_FORMAT},
                       {L"Talvora D", S_OK, S_OK, false},
                       {L"Talvora E", S_OK, S_OK, false},
                       {L"Talvora F", S_OK, S_OK, false},
                       {L"Talvora G", S_OK, S_OK, false}},
                      2,
                      0,
                      {{"Scanner 2 (\"Talvora B\") could not be bound", E_ACCESSDENIED},
                       {"Scanner 3 (\"Talvora C\") could not be bound", VFW_E_INVALID_FILE_FORMAT},
                       {"Scanner 4 (\"Talvora D\") could not be bound", E_FAIL},
                       {"Scanner 5 (\"Talvora E\") could not be bound", E_FAIL},
                       {"2 more scanners after scanner 5 could not be bound", S_OK}}},
        SelectionCase{
            "long name cut in the reason",
            {{L"Talvora 0123456789012345678901234567890123456789012345678901234567890123456789"
              L"0123456789012345678901234567890123456789",
              S_OK, S_OK, false}},
            1,
            0,
            {{"Scanner 1 (\"Talvora 0123456789012345678901234567890123456789012345678901234567890123"
              "45678901234567890123456\") could not be bound",
              E_FAIL}}},
        SelectionCase{
            "unreadable devices are skipped and not counted",
            {{L"Talvora bag", E_FAIL}, {L"Talvora name", S_OK, E_FAIL}, {L"Talvora A"}, {L"Talvora B"}},
            2,
            4},
        SelectionCase{"a bag or name read that is not S_OK does not count",
                      {{L"Talvora bag", S_FALSE}, {L"Talvora name", S_OK, S_FALSE}, {L"Talvora A"}},
                      1,
                      3},
        SelectionCase{
            "no devices",
            {},
            1,
            0,
            {{"There is no scanner 1: no scanner is attached (no video-input device has \"Talvora\" "
              "in its name)",
              S_OK}}},
        SelectionCase{
            "index 0 with no matching device names the first",
            {kPlainCamera},
            0,
            0,
            {{"There is no scanner 1: no scanner is attached (no video-input device has \"Talvora\" "
              "in its name)",
              S_OK}}}));

class DeviceSelectionEdges : public ::testing::Test {
 protected:
  FakeWorld world;
  CaptureEngine engine;
};

TEST_F(DeviceSelectionEdges, AskForVideoInputsAndReadNamesAsPlainBstrs) {
  IBaseFilter* slot = nullptr;
  engine.FindCaptureDevice(&slot);
  ASSERT_NE(slot, nullptr);
  slot->Release();
  const std::vector<std::string> expected = {"CreateClassEnumerator video input flags 0",
                                             "Reset",
                                             "Next 1",
                                             "BindToStorage Device1 moniker",
                                             "Read FriendlyName as BSTR",
                                             "BindToObject Device1 moniker"};
  std::vector<std::string> calls;
  for (const std::string& entry : CallLog()) {
    if (entry.rfind("Release ", 0) != 0) calls.push_back(entry);
  }
  EXPECT_EQ(calls, expected);
}

// A bag that fails the read may leave the VARIANT as it was given. The VARIANT handed over must then
// hold no string, or clearing it would free memory that nobody allocated (here: the string of the
// device read before, freed already).
TEST_F(DeviceSelectionEdges, AFailedNameReadLeavesNothingForTheClearToFree) {
  world.RemoveDevices();
  std::vector<FakeDevice*> devices = {&world.AddDevice(L"Talvora A"), &world.AddDevice(L"Talvora B"),
                                      &world.AddDevice(L"Talvora C")};
  devices[1]->bag.readStatus = E_FAIL;
  devices[1]->bag.writesOnFailure = false;
  DeviceIndexScope index(2);
  IBaseFilter* slot = nullptr;
  engine.FindCaptureDevice(&slot);
  EXPECT_EQ(slot, devices[2]->filter.Interface());
  for (FakeDevice* device : devices)
    EXPECT_FALSE(device->bag.handedAString) << Narrow(device->bag.friendlyName.c_str());
  if (slot != nullptr) slot->Release();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(DeviceSelectionEdges, ReleasesTheCategoryEnumeratorBeforeTheDeviceEnumerator) {
  IBaseFilter* slot = nullptr;
  engine.FindCaptureDevice(&slot);
  slot->Release();
  EXPECT_EQ(Calls("Release Monikers").size(), 1u);
  const std::vector<std::string> releases = Calls("Release ");
  ASSERT_GE(releases.size(), 2u);
  EXPECT_EQ(releases[releases.size() - 3], "Release Monikers");
  EXPECT_EQ(releases[releases.size() - 2], "Release DeviceEnum");
  EXPECT_EQ(releases.back(), "Release Device1");  // the test's own release of the bound filter
}

TEST_F(DeviceSelectionEdges, EmptyCategoryIsReportedAndBindsNothing) {
  world.deviceEnum.status = S_FALSE;
  IBaseFilter* slot = nullptr;
  engine.FindCaptureDevice(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Reports(), std::vector<std::string>{msg::kEmptyVideoCategory});
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

// The search itself reports nothing here; its outcome keeps the failing status for the reason.
TEST_F(DeviceSelectionEdges, FailedEnumerationOrMissingEnumeratorBindsNothingAndKeepsTheStatus) {
  world.deviceEnum.status = E_FAIL;
  IBaseFilter* slot = nullptr;
  DeviceSearch search;
  engine.FindCaptureDevice(&slot, &search);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(Reports().empty());
  ReportDeviceSearch(search, 1, "Talvora");
  EXPECT_EQ(Reports(), std::vector<std::string>{msg::kNoDeviceList});
  EXPECT_EQ(ReportedStatuses(), std::vector<HRESULT>{E_FAIL});
  CallLog().clear();

  world.deviceEnum.status = S_OK;
  world.deviceEnumClass.status = REGDB_E_CLASSNOTREG;
  engine.FindCaptureDevice(&slot, &search);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(Reports().empty());
  ReportDeviceSearch(search, 1, "Talvora");
  EXPECT_EQ(Reports(), std::vector<std::string>{msg::kNoDeviceEnumerator});
  EXPECT_EQ(ReportedStatuses(), std::vector<HRESULT>{REGDB_E_CLASSNOTREG});
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(DeviceSelectionEdges, NoSlotTouchesNothing) {
  engine.FindCaptureDevice(nullptr);
  EXPECT_TRUE(CallLog().empty());
  EXPECT_EQ(world.deviceEnumClass.created, 0);
}

}  // namespace
}  // namespace quenfel
