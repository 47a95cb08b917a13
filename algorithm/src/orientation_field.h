// Stage: the ridge orientation field. Gradient moments per block, averaged over neighbouring blocks
// as doubled-angle vectors (so that opposite gradients reinforce instead of cancelling), give each
// block an orientation byte (half turn, the direction ridges run) and a coherence in permille.
// Pure functions, any thread.
#pragma once

#include <cstdint>

#include "grid.h"
#include "parameters.h"

namespace vek {

struct GradientMoments {
  int64_t xx = 0;   // sum of gx^2 - gy^2
  int64_t xy = 0;   // sum of 2 gx gy
  int64_t mag = 0;  // sum of gx^2 + gy^2
};

struct BlockOrientation {
  uint8_t orientation = 0;  // half-turn byte of the ridge direction
  int coherence = 0;        // 0..1000: 1000 for perfectly parallel ridges
  float vx = 1, vy = 0;     // unit doubled-angle vector of the ridge direction
};

// Sobel moments summed per block.
Grid<GradientMoments> ComputeGradientMoments(const GreyImage& image, const Parameters& p);

// Sobel moments of a band-pass response (see ridge_enhancement.h), on the blocks of `mask` only:
// ridges cleaned of pores, scars and noise give a steadier orientation than the raw grey levels.
Grid<GradientMoments> ComputeResponseMoments(const Grid<int32_t>& response, const Grid<uint8_t>& mask,
                                             const Parameters& p);

// Orientation and coherence of each block from the moments within `radius` blocks; blocks outside
// `mask` (when given) do not contribute.
Grid<BlockOrientation> ComputeBlockOrientation(const Grid<GradientMoments>& moments, int radius,
                                               const Grid<uint8_t>* mask);

// Per-pixel orientation bytes, interpolated between block centres.
Grid<uint8_t> ComputePixelOrientation(const Grid<BlockOrientation>& blocks, const Parameters& p, int width,
                                      int height);

}  // namespace vek
