// Stage: a smooth non-rigid correction between two prints, fitted to the minutia pairs of an
// alignment. Skin is elastic: pressed and pushed sideways, the ridges of a genuine pair lie where a
// smooth map of one print onto the other puts them, though no single rotation and shift does. The
// correction is a regularised thin-plate spline (an affine map plus radial bends that cost bending
// energy), fitted to the pairs by least squares with a smoothing weight, so that the minutiae's own
// position error is not bent into it. Its bending energy is evidence against chance: a real finger
// bends smoothly, while a chance pairing needs a contorted map to hold its pairs. Basic IEEE
// operations only (no libm), in a fixed order: both builds give identical results. Pure, any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace vek {

// One pair of corresponding points: where a minutia lies in the probe and in the candidate, px.
struct PointPair {
  int16_t probeX = 0, probeY = 0;
  int16_t candidateX = 0, candidateY = 0;
};

// The fewest pairs the correction is fitted to: with fewer, an affine map alone already holds them
// all, so there is nothing to bend and no evidence either way.
inline constexpr int kMinWarpPairs = 4;
// The most pairs the correction is fitted to (the first ones given): the solve grows with the cube of
// the count, and 32 pairs pin the map over a whole print.
inline constexpr int kMaxWarpPairs = 32;

// The fitted map from probe to candidate coordinates. Internally in units of kWarpScale px about
// the control points' centroid, so that the kernel's values stay near 1.
inline constexpr float kWarpScale = 100.0f;  // px

struct SmoothWarp {
  int count = 0;                       // control points (0: the identity, not fitted)
  float centreX = 0, centreY = 0;      // px, the control points' centroid in the probe
  float controlX[kMaxWarpPairs] = {};  // control points, scaled and centred
  float controlY[kMaxWarpPairs] = {};
  float bendX[kMaxWarpPairs] = {};  // kernel weights of each output coordinate
  float bendY[kMaxWarpPairs] = {};
  float affineX[3] = {}, affineY[3] = {};  // constant, x and y coefficients (scaled units)
  float bendingEnergy = 0;                 // w' K w of both coordinates, scaled units
};

// Fits the regularised spline to `pairs` (the first kMaxWarpPairs of them). `smoothing` (scaled
// units squared per unit of bending) trades the fit's residual against its bending: 0 interpolates
// every pair, large values leave the affine least-squares map. False (and `out` the identity) with
// fewer than kMinWarpPairs pairs or a degenerate layout (all pairs on or almost on one line).
// `workspace` is reused between calls.
bool FitSmoothWarp(const std::vector<PointPair>& pairs, float smoothing, SmoothWarp& out,
                   std::vector<double>& workspace);

// Where the fitted map puts probe point (x, y), px, in the candidate.
void ApplyWarp(const SmoothWarp& warp, float x, float y, float& outX, float& outY);

}  // namespace vek
