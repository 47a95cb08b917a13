// Stage: the regularised thin-plate spline between two prints' paired minutiae (see distortion.h).
// Double-precision Gaussian elimination with partial pivoting in a fixed order, the kernel's
// logarithm from fixed_math: identical results on every build. Pure, any thread.
#include "distortion.h"

#include <algorithm>
#include <cmath>

#include "fixed_math.h"

namespace vek {
namespace {

// Scaled units: a chance pairing bends by some 0.1 per pair; beyond this the fit is numerical noise.
constexpr double kMaxBendingEnergy = 1e6;

// The spline's radial kernel r^2 log r^2 of a squared distance (scaled units); 0 at 0.
float Kernel(float squaredDistance) {
  return squaredDistance > 0.0f ? squaredDistance * NaturalLog(squaredDistance) : 0.0f;
}

// Solves the n x n system `a` (row-major) for the two right-hand sides in `b` (n rows of 2), by
// Gaussian elimination with partial pivoting (the first largest pivot of a column); the solution
// replaces b. False when a pivot vanishes (the pairs do not pin the affine part).
bool Solve(double* a, double* b, int n) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
    }
    if (std::abs(a[pivot * n + col]) < 1e-9) return false;
    if (pivot != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      std::swap(b[2 * col], b[2 * pivot]);
      std::swap(b[2 * col + 1], b[2 * pivot + 1]);
    }
    const double inverse = 1.0 / a[col * n + col];
    for (int r = col + 1; r < n; ++r) {
      const double factor = a[r * n + col] * inverse;
      if (factor == 0.0) continue;
      for (int k = col; k < n; ++k) a[r * n + k] -= factor * a[col * n + k];
      b[2 * r] -= factor * b[2 * col];
      b[2 * r + 1] -= factor * b[2 * col + 1];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double x = b[2 * r], y = b[2 * r + 1];
    for (int k = r + 1; k < n; ++k) {
      x -= a[r * n + k] * b[2 * k];
      y -= a[r * n + k] * b[2 * k + 1];
    }
    b[2 * r] = x / a[r * n + r];
    b[2 * r + 1] = y / a[r * n + r];
  }
  return true;
}

}  // namespace

bool FitSmoothWarp(const std::vector<PointPair>& pairs, float smoothing, SmoothWarp& out,
                   std::vector<double>& workspace) {
  out = SmoothWarp{};
  const int m = static_cast<int>(std::min<size_t>(pairs.size(), kMaxWarpPairs));
  if (m < kMinWarpPairs) return false;
  // Centre and scale the control points (the probe's) so the kernel stays well conditioned; the
  // targets (the candidate's) are scaled about the same centre.
  int32_t sumX = 0, sumY = 0;
  for (int i = 0; i < m; ++i) sumX += pairs[i].probeX, sumY += pairs[i].probeY;
  const float perPair = 1.0f / static_cast<float>(m), perPx = 1.0f / kWarpScale;
  SmoothWarp w;
  w.count = m;
  w.centreX = static_cast<float>(sumX) * perPair, w.centreY = static_cast<float>(sumY) * perPair;
  for (int i = 0; i < m; ++i) {
    w.controlX[i] = (static_cast<float>(pairs[i].probeX) - w.centreX) * perPx;
    w.controlY[i] = (static_cast<float>(pairs[i].probeY) - w.centreY) * perPx;
  }
  // [K + smoothing I, P; P', 0] [bend; affine] = [target; 0], P's rows (1, x, y).
  const int n = m + 3;
  workspace.assign(static_cast<size_t>(n) * n + 2 * static_cast<size_t>(n), 0.0);
  double* a = workspace.data();
  double* b = a + static_cast<size_t>(n) * n;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < i; ++j) {
      const float dx = w.controlX[i] - w.controlX[j], dy = w.controlY[i] - w.controlY[j];
      a[i * n + j] = a[j * n + i] = Kernel(dx * dx + dy * dy);
    }
    a[i * n + i] = smoothing;
    const double p[3] = {1.0, w.controlX[i], w.controlY[i]};
    for (int k = 0; k < 3; ++k) a[i * n + m + k] = a[(m + k) * n + i] = p[k];
    b[2 * i] = (static_cast<float>(pairs[i].candidateX) - w.centreX) * perPx;
    b[2 * i + 1] = (static_cast<float>(pairs[i].candidateY) - w.centreY) * perPx;
  }
  if (!Solve(a, b, n)) return false;
  for (int i = 0; i < m; ++i) {
    w.bendX[i] = static_cast<float>(b[2 * i]);
    w.bendY[i] = static_cast<float>(b[2 * i + 1]);
  }
  for (int k = 0; k < 3; ++k) {
    w.affineX[k] = static_cast<float>(b[2 * (m + k)]);
    w.affineY[k] = static_cast<float>(b[2 * (m + k) + 1]);
  }
  // Bending energy w' K w of each coordinate: the system gives K w = target - P a - smoothing w,
  // and P' w = 0, so w' K w = w' target - smoothing |w|^2 (no kernel evaluated again).
  double energy = 0.0;
  for (int i = 0; i < m; ++i) {
    const double targetX = (static_cast<float>(pairs[i].candidateX) - w.centreX) * perPx;
    const double targetY = (static_cast<float>(pairs[i].candidateY) - w.centreY) * perPx;
    energy +=
        b[2 * i] * (targetX - smoothing * b[2 * i]) + b[2 * i + 1] * (targetY - smoothing * b[2 * i + 1]);
  }
  // A nearly singular layout (pairs almost on one line) can leave weights too large to mean anything.
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(w.bendX[i]) || !std::isfinite(w.bendY[i])) return false;
  }
  if (!std::isfinite(energy) || energy > kMaxBendingEnergy) return false;
  w.bendingEnergy = energy > 0.0 ? static_cast<float>(energy) : 0.0f;
  out = w;
  return true;
}

void ApplyWarp(const SmoothWarp& warp, float x, float y, float& outX, float& outY) {
  if (warp.count == 0) {
    outX = x, outY = y;
    return;
  }
  const float u = (x - warp.centreX) * (1.0f / kWarpScale), v = (y - warp.centreY) * (1.0f / kWarpScale);
  float fx = warp.affineX[0] + warp.affineX[1] * u + warp.affineX[2] * v;
  float fy = warp.affineY[0] + warp.affineY[1] * u + warp.affineY[2] * v;
  for (int i = 0; i < warp.count; ++i) {
    const float dx = u - warp.controlX[i], dy = v - warp.controlY[i];
    const float k = Kernel(dx * dx + dy * dy);
    fx += warp.bendX[i] * k;
    fy += warp.bendY[i] * k;
  }
  outX = fx * kWarpScale + warp.centreX;
  outY = fy * kWarpScale + warp.centreY;
}

}  // namespace vek
