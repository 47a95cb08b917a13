// Thinning and branch counting: the skeleton must stay connected, be one pixel thin, and give one
// branch at a line end, two on a line and three at a fork.
#include "thinning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

BinaryImage FromRows(const std::vector<std::string>& rows) {
  BinaryImage img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) img.at(x, y) = rows[y][x] == '#' ? 1 : 0;
  }
  return img;
}

int Components(const BinaryImage& img) {
  BinaryImage seen(img.width, img.height);
  int n = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (!img.at(x, y) || seen.at(x, y)) continue;
      ++n;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen.at(x, y) = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        for (int k = 0; k < 8; ++k) {
          const int nx = cx + kNeighbourDx[k], ny = cy + kNeighbourDy[k];
          if (img.contains(nx, ny) && img.at(nx, ny) && !seen.at(nx, ny)) {
            seen.at(nx, ny) = 1;
            stack.push_back({nx, ny});
          }
        }
      }
    }
  }
  return n;
}

TEST(Thinning, ThickStrokesBecomeConnectedThinLines) {
  // A thick "Y": three strokes 5 px wide meeting in the middle.
  BinaryImage img(60, 60);
  for (int y = 5; y < 55; ++y) {
    for (int x = 0; x < 60; ++x) {
      const bool stem = y >= 30 && x >= 28 && x < 33;
      const bool left = y < 32 && std::abs((30 - y) - (30 - x)) < 4 && x <= 31;
      const bool right = y < 32 && std::abs((30 - y) - (x - 30)) < 4 && x >= 29;
      img.at(x, y) = stem || left || right;
    }
  }
  const BinaryImage skel = ThinRidges(img);
  EXPECT_EQ(Components(skel), 1);
  int ends = 0, forks = 0;
  for (int y = 1; y < 59; ++y) {
    for (int x = 1; x < 59; ++x) {
      if (!skel.at(x, y)) continue;
      EXPECT_TRUE(img.at(x, y)) << "skeleton pixel outside the stroke";
      const int bits = NeighbourBits(skel, x, y);
      // One pixel thin: no pixel with all of N, E and NE set (a 2 x 2 square).
      EXPECT_FALSE((bits & 7) == 7) << x << "," << y;
      ends += Branches(bits) == 1;
      forks += Branches(bits) >= 3;
    }
  }
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(forks, 1);
}

TEST(Thinning, BranchCountOfNeighbourhoods) {
  struct Case {
    std::vector<std::string> rows;
    int branches;
  };
  const Case cases[] = {
      {{"...", ".#.", "..#"}, 1},   // line end
      {{"#..", ".#.", "..#"}, 2},   // diagonal line
      {{".#.", ".##", "..."}, 1},   // end with two touching neighbours
      {{"#.#", ".#.", ".#."}, 3},   // fork
      {{".#.", "##.", "..#"}, 2},   // N and W touch: one branch, SE another
      {{"#.#", ".#.", "#.#"}, 4},   // crossing
  };
  for (const Case& c : cases) {
    const BinaryImage img = FromRows(c.rows);
    EXPECT_EQ(Branches(NeighbourBits(img, 1, 1)), c.branches) << c.rows[0] << "/" << c.rows[1] << "/" << c.rows[2];
  }
}

}  // namespace
}  // namespace vek
