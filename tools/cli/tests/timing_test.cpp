// The summary of a series of measured times and their printed form. Test thread.
#include "timing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace quenfel::cli {
namespace {

TEST(SummaryTest, NearestRankPercentilesOfAShuffledSeries) {
  std::vector<double> values(100);
  std::iota(values.begin(), values.end(), 1.0);
  std::swap(values[0], values[99]);
  const Summary s = Summarise(values);
  EXPECT_EQ(s.count, 100u);
  EXPECT_DOUBLE_EQ(s.mean, 50.5);
  EXPECT_DOUBLE_EQ(s.median, 50);
  EXPECT_DOUBLE_EQ(s.p99, 99);
  EXPECT_DOUBLE_EQ(s.max, 100);
  EXPECT_DOUBLE_EQ(s.total, 5050);
}

TEST(SummaryTest, OneValueAndNone) {
  const Summary one = Summarise({4.0});
  EXPECT_DOUBLE_EQ(one.median, 4);
  EXPECT_DOUBLE_EQ(one.p99, 4);
  EXPECT_EQ(Summarise({}).count, 0u);
}

TEST(FormatTest, PrecisionFollowsTheMagnitude) {
  EXPECT_EQ(FormatMilliseconds(1234.4), "1234 ms");
  EXPECT_EQ(FormatMilliseconds(12.34), "12.3 ms");
  EXPECT_EQ(FormatMilliseconds(0.01234), "0.012 ms");
}

}  // namespace
}  // namespace quenfel::cli
