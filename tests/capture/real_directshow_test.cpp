// The engine on Wine's own DirectShow, without fakes: with no scanner to bind, Open fails cleanly.
#include <gtest/gtest.h>

#include "capture/capture_messages.h"
#include "capture_test_support.h"
#include "fake_com.h"

namespace quenfel {
namespace {

using namespace fakes;

TEST(RealDirectShow, OpenWithoutScannerFailsAndKeepsNothing) {
  // Far beyond any device a test machine lists, so that no registered scanner can be bound.
  DeviceIndexScope index(1000);
  CallLog().clear();
  CaptureEngine engine;
  EXPECT_FALSE(engine.Open(nullptr));
  EXPECT_EQ(HeldMembers(engine), 0u);
  EXPECT_EQ(engine.HiddenWindow, nullptr);
  const std::vector<std::string> reports = Reports();
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2], capture_messages::kNoCaptureDevice);
  EXPECT_EQ(reports.back().rfind("There is no scanner 1000: ", 0), 0u) << reports.back();
  engine.Close();
  engine.Close();
  EXPECT_EQ(HeldMembers(engine), 0u);
}

}  // namespace
}  // namespace quenfel
