// The opening exports choose the device through DeviceIndex: QFInitDev sets it to 1, QFInitDevEx to
// the host's value as given, FPInit leaves it; a failed open and a close keep it. White-box, with no
// scanner attached (every open fails here).
#include <gtest/gtest.h>

#include "api/exports.h"
#include "capture/capture_engine.h"

namespace quenfel {
namespace {

TEST(ScannerExports, DeviceIndexFollowsTheLastInitDevCall) {
  const struct {
    const char* what;
    int32_t (*call)();
    int32_t expectedIndex;
  } steps[] = {
      {"QFInitDevEx 3", [] { return QFInitDevEx(nullptr, 3); }, 3},
      {"QFReleaseDev", [] { return QFReleaseDev() - 1; }, 3},
      {"FPInit", [] { return static_cast<int32_t>(FPInit(nullptr)); }, 3},
      {"QFInitDevEx 0", [] { return QFInitDevEx(nullptr, 0); }, 0},
      {"QFInitDevEx -4", [] { return QFInitDevEx(nullptr, -4); }, -4},
      {"QFInitDev", [] { return QFInitDev(nullptr); }, 1},
      {"FPInit again", [] { return static_cast<int32_t>(FPInit(nullptr)); }, 1},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step.call(), 0) << step.what << ": no scanner, so no open";
    EXPECT_EQ(DeviceIndex, step.expectedIndex) << step.what;
  }
  EXPECT_EQ(QFReleaseDev(), 1);
  EXPECT_EQ(Engine().Graph, nullptr);
  EXPECT_EQ(Engine().CaptureFilter, nullptr);
}

}  // namespace
}  // namespace quenfel
