// Stage: block-vote orientation field. Integer moments and median, single-precision basic
// operations and the library's own atan2: identical on both builds. Pure, any thread.
#include "orientation_votes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fixed_math.h"

namespace vek {
namespace {

// The energy no block's vote may exceed: a share of the median over the blocks of `mask` (1 when
// there are none, which leaves every block at its coherence alone).
int64_t EnergyCap(const Grid<GradientMoments>& moments, const Grid<uint8_t>& mask, const Parameters& p) {
  std::vector<int64_t> energies;
  for (int by = 0; by < moments.height; ++by) {
    for (int bx = 0; bx < moments.width; ++bx) {
      if (mask.at(bx, by)) energies.push_back(moments.at(bx, by).mag);
    }
  }
  if (energies.empty()) return 1;
  std::nth_element(energies.begin(), energies.begin() + static_cast<ptrdiff_t>(energies.size() / 2),
                   energies.end());
  return std::max<int64_t>(1, energies[energies.size() / 2] * p.orientationEnergyCapPercent / 100);
}

}  // namespace

Grid<BlockOrientation> VotedOrientation(const Grid<GradientMoments>& moments, int radius,
                                        const Grid<uint8_t>& mask, const Parameters& p) {
  const Grid<BlockOrientation> own = ComputeBlockOrientation(moments, 0, &mask);
  const int64_t cap = EnergyCap(moments, mask, p);
  Grid<BlockOrientation> out(moments.width, moments.height);
  for (int by = 0; by < moments.height; ++by) {
    for (int bx = 0; bx < moments.width; ++bx) {
      float vx = 0, vy = 0, weight = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (!moments.contains(x, y) || !mask.at(x, y)) continue;
          const int w = (radius + 1 - (dx < 0 ? -dx : dx)) * (radius + 1 - (dy < 0 ? -dy : dy));
          const int64_t energy = std::min(moments.at(x, y).mag, cap);
          const BlockOrientation& o = own.at(x, y);
          const float vote =
              static_cast<float>(w * o.coherence) * (static_cast<float>(energy) / static_cast<float>(cap));
          vx += vote * o.vx;
          vy += vote * o.vy;
          weight += vote;
        }
      }
      const float len2 = vx * vx + vy * vy;
      if (weight <= 0 || len2 <= 0) continue;
      // sqrt is exactly rounded by IEEE-754, as deterministic as the basic operations.
      const float len = std::sqrt(len2);
      BlockOrientation& o = out.at(bx, by);
      o.vx = vx / len;
      o.vy = vy / len;
      o.coherence = std::min(1000, static_cast<int>(1000.0f * len / weight));
      o.orientation = static_cast<uint8_t>((Atan2Turn16(o.vy, o.vx) + 128) >> 8);
    }
  }
  return out;
}

}  // namespace vek
