// A failed open leaves the scanner closed: with no scanner attached, the open fails at once and the
// captures after it answer at once with the timeout result, as on a scanner never opened, instead of
// waiting 10 s for a frame that cannot come. Test thread.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "scanner_fixture.h"

namespace quenfel::e2e {
namespace {

constexpr double kAtOnceMs = 1'000;  // far below the 10 s a frame request waits

TEST_F(ScannerTest, CapturesAfterAFailedOpenAnswerAtOnce) {
  RemoveDevices();
  ASSERT_EQ(Driver().QFInitDev(nullptr), 0);
  FingerImage image = BlankImage();
  double start = NowMs();
  EXPECT_EQ(Driver().QFReadFingerFromSensor(image.data()), ScanTimeoutCode);
  EXPECT_LT(NowMs() - start, kAtOnceMs) << "QFReadFingerFromSensor";
  start = NowMs();
  EXPECT_EQ(Driver().FPIsFingerOn(), ScanTimeoutCode);
  EXPECT_LT(NowMs() - start, kAtOnceMs) << "FPIsFingerOn";
  EXPECT_FALSE(Driver().FPInit(nullptr));
  start = NowMs();
  EXPECT_TRUE(Driver().FPGetImage(image.data()));  // true after a timeout, as always
  EXPECT_LT(NowMs() - start, kAtOnceMs) << "FPGetImage";
}

}  // namespace
}  // namespace quenfel::e2e
