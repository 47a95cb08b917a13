// Stage: coherence-weighted regularisation of the orientation field. Single-precision basic
// operations and the library's own atan2: identical on both builds. Pure, any thread.
#include "orientation_regularisation.h"

#include <cmath>

#include "fixed_math.h"

namespace vek {

Grid<BlockOrientation> BlendByCoherence(const Grid<BlockOrientation>& local,
                                        const Grid<BlockOrientation>& wide, const Grid<uint8_t>& mask,
                                        const Parameters& p) {
  Grid<BlockOrientation> out = local;
  const int full = p.regularFullCoherence, floor = p.regularWideCoherence;
  for (int by = 0; by < local.height; ++by) {
    for (int bx = 0; bx < local.width; ++bx) {
      const BlockOrientation& l = local.at(bx, by);
      if (!mask.at(bx, by) || l.coherence >= full) continue;
      const BlockOrientation& w = wide.at(bx, by);
      // Share of the local estimate: 0 at or below `floor`, 1 at `full`.
      const int share = l.coherence <= floor ? 0 : (l.coherence - floor) * 1024 / (full - floor);
      const float a = static_cast<float>(share) * (1.0f / 1024.0f), b = 1.0f - a;
      const float vx = a * l.vx + b * w.vx, vy = a * l.vy + b * w.vy;
      const float len2 = vx * vx + vy * vy;
      if (len2 <= 0) continue;  // opposite doubled angles: no better estimate than the local one
      // sqrt is exactly rounded by IEEE-754, as deterministic as the basic operations.
      const float len = std::sqrt(len2);
      BlockOrientation& o = out.at(bx, by);
      o.vx = vx / len;
      o.vy = vy / len;
      o.orientation = static_cast<uint8_t>((Atan2Turn16(o.vy, o.vx) + 128) >> 8);
      // The blend is as trustworthy as its parts: the coherences blend in the same proportion.
      o.coherence = (share * l.coherence + (1024 - share) * w.coherence) / 1024;
    }
  }
  return out;
}

Grid<BlockOrientation> RegularisedOrientation(const Grid<GradientMoments>& moments, const Grid<uint8_t>& mask,
                                              const Parameters& p) {
  const Grid<BlockOrientation> local = ComputeBlockOrientation(moments, p.refinedOrientationRadius, &mask);
  if (p.regularWideRadius <= p.refinedOrientationRadius) return local;
  const Grid<BlockOrientation> wide = ComputeBlockOrientation(moments, p.regularWideRadius, &mask);
  return BlendByCoherence(local, wide, mask, p);
}

}  // namespace vek
