// Comparison and search on sample prints with known outcomes: genuine pairs above the documented
// 1% false-match threshold, impostor pairs below it, search finding the mate among others.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "test_images.h"
#include "vek_algorithm.h"

namespace vek::testing {
namespace {

using Template = std::array<uint8_t, VEK_TEMPLATE_SIZE>;

TEST(Matching, GenuineAboveAndImpostorsBelowTheOnePercentThreshold) {
  if (!SamplesPresent("FVC2002_DB1_B")) GTEST_SKIP() << "sample set FVC2002_DB1_B absent";
  std::vector<Template> finger;  // eight impressions of one finger
  for (int i = 1; i <= 8; ++i) finger.push_back(*SampleTemplate("FVC2002_DB1_B", 101, i));
  std::vector<Template> others;  // first impressions of the other nine
  for (int f = 102; f <= 110; ++f) others.push_back(*SampleTemplate("FVC2002_DB1_B", f, 1));

  int genuineAbove = 0, genuine = 0;
  for (size_t a = 0; a < finger.size(); ++a) {
    EXPECT_GE(Match2Fp(finger[a].data(), finger[a].data()), VEK_THRESHOLD_FMR_0_01_PERCENT + 300)
        << "a print against itself";
    for (size_t b = a + 1; b < finger.size(); ++b, ++genuine) {
      genuineAbove += Match2Fp(finger[a].data(), finger[b].data()) >= VEK_THRESHOLD_FMR_1_PERCENT;
    }
  }
  int impostorAbove = 0, impostors = 0;
  for (Template& f : finger) {
    for (Template& o : others) {
      ++impostors;
      impostorAbove += Match2Fp(f.data(), o.data()) >= VEK_THRESHOLD_FMR_1_PERCENT;
    }
  }
  EXPECT_GE(genuineAbove * 100, 85 * genuine) << genuineAbove << " of " << genuine;
  EXPECT_LE(impostorAbove * 100, 3 * impostors) << impostorAbove << " of " << impostors;
  EXPECT_EQ(Match2Fp(nullptr, finger[0].data()), 0);
}

TEST(Search, FindsTheMateAndHonoursThresholdAndBadEntries) {
  if (!SamplesPresent("FVC2002_DB2_B")) GTEST_SKIP() << "sample set FVC2002_DB2_B absent";
  std::vector<uint8_t> gallery;
  for (int f = 101; f <= 110; ++f) {
    const Template t = *SampleTemplate("FVC2002_DB2_B", f, 1);
    gallery.insert(gallery.end(), t.begin(), t.end());
    if (f == 103) gallery.insert(gallery.end(), VEK_TEMPLATE_SIZE, 0x5A);  // a damaged entry at index 3
  }
  const int count = static_cast<int>(gallery.size() / VEK_TEMPLATE_SIZE);
  Template probe = *SampleTemplate("FVC2002_DB2_B", 107, 3);
  int32_t best = -7;
  const int score = QuickSort(probe.data(), gallery.data(), count, VEK_THRESHOLD_FMR_0_1_PERCENT, &best);
  EXPECT_EQ(best, 7) << "finger 107 sits behind the damaged entry";
  EXPECT_EQ(score, Match2Fp(&gallery[7 * VEK_TEMPLATE_SIZE], probe.data())) << "the stored template first";

  EXPECT_EQ(QuickSort(probe.data(), gallery.data(), count, score + 1, &best), score);
  EXPECT_EQ(best, -1) << "nobody reaches a threshold above the best score";
  EXPECT_EQ(QuickSort(probe.data(), gallery.data(), 0, 0, &best), 0);
  EXPECT_EQ(best, -1);
  EXPECT_EQ(QuickSort(probe.data(), gallery.data(), -5, 0, &best), 0);
  EXPECT_EQ(QuickSort(probe.data(), nullptr, count, 0, &best), 0);
  EXPECT_EQ(QuickSort(probe.data(), gallery.data(), count, 0, nullptr), score) << "no index pointer";
}

}  // namespace
}  // namespace vek::testing
