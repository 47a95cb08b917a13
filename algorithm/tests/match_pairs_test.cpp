// Match2FpPairs, the comparison that also reports its minutia pairs: its score is Match2Fp's for every
// ordered pair of templates of the sample sets, its pairs name each minutia at most once, and the
// caller's room bounds what it writes. Test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "test_images.h"
#include "vek_algorithm.h"

namespace vek::testing {
namespace {

using Template = std::array<uint8_t, VEK_TEMPLATE_SIZE>;

int MinutiaCount(const Template& t) { return t[3]; }

// Every ordered pair (self-comparisons included) of every set: the same score, and pairs that are
// minutia slots of the two templates, each used once, in templateA's slot order.
TEST(MatchPairs, ScoreIsMatch2FpsAndPairsAreDistinctSlots) {
  const std::vector<std::string> sets = SampleSets();
  if (sets.empty()) GTEST_SKIP() << "sample sets absent";
  int compared = 0, withPairs = 0;
  for (const std::string& set : sets) {
    std::vector<Template> templates;
    for (int f = 101; f <= 110; ++f) {
      for (int i = 1; i <= 8; ++i) {
        auto image = Sample(set, f, i);
        ASSERT_TRUE(image) << set << " " << f << "_" << i;
        Template t{};
        if (GenChar(image->data(), t.data()) != 0) templates.push_back(t);
      }
    }
    for (Template& a : templates) {
      for (Template& b : templates) {
        std::array<VekMinutiaPair, VEK_MAX_MINUTIA_PAIRS> pairs{};
        int32_t count = VEK_MAX_MINUTIA_PAIRS;
        const int32_t score = Match2FpPairs(a.data(), b.data(), pairs.data(), &count);
        ASSERT_EQ(score, Match2Fp(a.data(), b.data())) << set << " pair " << compared;
        ++compared;
        ASSERT_GE(count, 0);
        ASSERT_LE(count, std::min(MinutiaCount(a), MinutiaCount(b)));
        if (score == 0) {
          EXPECT_EQ(count, 0);
        }
        withPairs += count > 0;
        std::array<bool, VEK_MAX_MINUTIA_PAIRS> usedB{};
        for (int k = 0; k < count; ++k) {
          ASSERT_LT(pairs[k].minutiaA, MinutiaCount(a));
          ASSERT_LT(pairs[k].minutiaB, MinutiaCount(b));
          if (k > 0) {
            ASSERT_LT(pairs[k - 1].minutiaA, pairs[k].minutiaA);
          }
          ASSERT_FALSE(usedB[pairs[k].minutiaB]) << "minutia " << int{pairs[k].minutiaB} << " paired twice";
          usedB[pairs[k].minutiaB] = true;
        }
      }
    }
  }
  std::printf("Match2FpPairs equals Match2Fp over %d ordered pairs (%d with pairs)\n", compared, withPairs);
  EXPECT_GT(withPairs, 0);
}

// The room the caller gives: less than the pairs made writes only that many and still reports all;
// no room (or no array) gives the count alone; invalid templates give score 0 and no pairs.
TEST(MatchPairs, WritesNoMoreThanTheRoomGiven) {
  auto print = Sample("FVC2002_DB1_B", 101, 1);
  if (!print) GTEST_SKIP() << "sample sets absent";
  Template t{};
  ASSERT_NE(GenChar(print->data(), t.data()), 0);
  std::array<VekMinutiaPair, VEK_MAX_MINUTIA_PAIRS> all{};
  int32_t made = VEK_MAX_MINUTIA_PAIRS;
  const int32_t score = Match2FpPairs(t.data(), t.data(), all.data(), &made);
  ASSERT_EQ(score, Match2Fp(t.data(), t.data()));
  ASSERT_GT(made, 3) << "a print against itself pairs its minutiae";

  std::array<VekMinutiaPair, 4> few{};
  few[3] = {0xEE, 0xEE};
  int32_t count = 3;
  EXPECT_EQ(Match2FpPairs(t.data(), t.data(), few.data(), &count), score);
  EXPECT_EQ(count, made);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(few[k].minutiaA, all[k].minutiaA);
    EXPECT_EQ(few[k].minutiaB, all[k].minutiaB);
  }
  EXPECT_EQ(few[3].minutiaA, 0xEE) << "written beyond the room";

  count = 5;
  EXPECT_EQ(Match2FpPairs(t.data(), t.data(), nullptr, &count), score);
  EXPECT_EQ(count, made);
  EXPECT_EQ(Match2FpPairs(t.data(), t.data(), nullptr, nullptr), score);

  Template damaged = t;
  damaged[200] ^= 0x10;  // a minutia slot: the checksum no longer holds
  count = VEK_MAX_MINUTIA_PAIRS;
  EXPECT_EQ(Match2FpPairs(damaged.data(), t.data(), all.data(), &count), 0);
  EXPECT_EQ(count, 0);
  count = VEK_MAX_MINUTIA_PAIRS;
  EXPECT_EQ(Match2FpPairs(nullptr, t.data(), all.data(), &count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vek::testing
