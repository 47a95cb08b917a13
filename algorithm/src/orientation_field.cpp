// Stage: ridge orientation field from Sobel gradient moments. Integer moments, single-precision
// vector averaging, own atan2: identical on both builds. Pure, any thread.
#include "orientation_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fixed_math.h"

namespace vek {

namespace {

// Sobel moments of a grid of grey levels or filter responses, summed per block, on the blocks set in
// `blocks` (every block when null). Edge pixels read their clamped neighbours.
template <typename T>
Grid<GradientMoments> SumGradientMoments(const Grid<T>& image, int b, const Grid<uint8_t>* blocks) {
  Grid<GradientMoments> out(image.width / b, image.height / b);
  for (int y = 0; y < out.height * b; ++y) {
    const int up = y > 0 ? y - 1 : 0, down = y + 1 < image.height ? y + 1 : image.height - 1;
    const T* above = &image.at(0, up);
    const T* row = &image.at(0, y);
    const T* below = &image.at(0, down);
    for (int bx = 0; bx < out.width; ++bx) {
      if (blocks && !blocks->at(bx, y / b)) continue;
      GradientMoments& m = out.at(bx, y / b);
      for (int x = bx * b; x < (bx + 1) * b; ++x) {
        const int l = x > 0 ? x - 1 : 0, r = x + 1 < image.width ? x + 1 : image.width - 1;
        const int64_t gx = (int64_t{above[r]} + 2 * int64_t{row[r]} + below[r]) -
                           (int64_t{above[l]} + 2 * int64_t{row[l]} + below[l]);
        const int64_t gy = (int64_t{below[l]} + 2 * int64_t{below[x]} + below[r]) -
                           (int64_t{above[l]} + 2 * int64_t{above[x]} + above[r]);
        m.xx += gx * gx - gy * gy;
        m.xy += 2 * gx * gy;
        m.mag += gx * gx + gy * gy;
      }
    }
  }
  return out;
}

constexpr double kPiD = 3.14159265358979323846;

constexpr double ConstSin(double x) {
  double term = x, sum = x;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// tan of the boundaries between the byte steps of the first octant: tan((j + 1/2) / 256 turn).
constexpr std::array<float, 32> MakeStepTangents() {
  std::array<float, 32> t{};
  for (int j = 0; j < 32; ++j) {
    const double a = (j + 0.5) * 2 * kPiD / 256;
    t[static_cast<size_t>(j)] = static_cast<float>(ConstSin(a) / ConstSin(kPiD / 2 - a));
  }
  return t;
}
constexpr std::array<float, 32> kStepTangents = MakeStepTangents();

// Steps of 1/256 turn in atan(small / large), 0..32: the number of step boundaries below the
// angle. Multiplies and comparisons only, no division; a fixed-length count the compiler turns
// into a few vector operations.
int OctantSteps(float small, float large) {
  int k = 0;
  for (size_t j = 0; j < kStepTangents.size(); ++j) k += small > kStepTangents[j] * large ? 1 : 0;
  return k;
}

// Full-turn byte of the vector (x, y), rounded to the nearest step; (0, 0) gives 0. The octant is
// unfolded by arithmetic rather than branches, whose outcome changes from pixel to pixel.
uint8_t TurnByteOf(float x, float y) {
  const float ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  const int swap = ay > ax ? 1 : 0;
  int k = OctantSteps(swap ? ax : ay, swap ? ay : ax);
  k += swap * (64 - 2 * k);
  k += (x < 0 ? 1 : 0) * (128 - 2 * k);
  k -= (y < 0 ? 1 : 0) * 2 * k;
  return static_cast<uint8_t>(k & 0xFF);
}

}  // namespace

Grid<GradientMoments> ComputeGradientMoments(const GreyImage& image, const Parameters& p) {
  return SumGradientMoments(image, p.blockSize, nullptr);
}

Grid<GradientMoments> ComputeResponseMoments(const Grid<int32_t>& response, const Grid<uint8_t>& mask,
                                             const Parameters& p) {
  return SumGradientMoments(response, p.blockSize, &mask);
}

Grid<BlockOrientation> ComputeBlockOrientation(const Grid<GradientMoments>& moments, int radius,
                                               const Grid<uint8_t>* mask) {
  Grid<BlockOrientation> out(moments.width, moments.height);
  for (int by = 0; by < moments.height; ++by) {
    for (int bx = 0; bx < moments.width; ++bx) {
      int64_t xx = 0, xy = 0, mag = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (!moments.contains(x, y) || (mask && !mask->at(x, y))) continue;
          // Centre weighted: blocks nearer the centre count more.
          const int w = (radius + 1 - (dx < 0 ? -dx : dx)) * (radius + 1 - (dy < 0 ? -dy : dy));
          const GradientMoments& m = moments.at(x, y);
          xx += w * m.xx;
          xy += w * m.xy;
          mag += w * m.mag;
        }
      }
      BlockOrientation& o = out.at(bx, by);
      // The ridge runs across the gradient: its doubled angle is the gradient's plus a half turn.
      const float rx = -static_cast<float>(xx), ry = -static_cast<float>(xy);
      const float len2 = rx * rx + ry * ry;
      if (mag <= 0 || len2 <= 0) {
        o = BlockOrientation{};
        continue;
      }
      // sqrt is exactly rounded by IEEE-754, so it is as deterministic as the basic operations.
      const float len = std::sqrt(len2);
      o.vx = rx / len;
      o.vy = ry / len;
      o.coherence = static_cast<int>(1000.0f * len / static_cast<float>(mag));
      if (o.coherence > 1000) o.coherence = 1000;
      // Doubled angle in turns -> orientation byte over the half turn.
      o.orientation = static_cast<uint8_t>((Atan2Turn16(ry, rx) + 128) >> 8);
    }
  }
  return out;
}

Grid<uint8_t> ComputePixelOrientation(const Grid<BlockOrientation>& blocks, const Parameters& p, int width,
                                      int height, const Grid<uint8_t>* near) {
  Grid<uint8_t> out(width, height);
  const int b = p.blockSize;
  // Blocks whose pixels are wanted: those within one block of `near`'s.
  Grid<uint8_t> wanted(blocks.width, blocks.height, near ? 0 : 1);
  if (near) {
    for (int by = 0; by < near->height; ++by) {
      for (int bx = 0; bx < near->width; ++bx) {
        if (!near->at(bx, by)) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (wanted.contains(bx + dx, by + dy)) wanted.at(bx + dx, by + dy) = 1;
          }
        }
      }
    }
  }
  // Bilinear between block centres, separably: first down each block column, then along the row.
  std::vector<int> columnBlock(static_cast<size_t>(width)), columnWeight(static_cast<size_t>(width));
  std::vector<int> ownBlock(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    ownBlock[static_cast<size_t>(x)] = std::min(x / b, wanted.width - 1);
    const int fx = x - b / 2;
    const int x0 = fx < 0 ? -1 : fx / b;
    columnBlock[static_cast<size_t>(x)] = x0 + 1;  // index into the padded row below
    columnWeight[static_cast<size_t>(x)] = fx - x0 * b;
  }
  // One row of vertically interpolated vectors, with the edge block repeated on each side.
  std::vector<float> rowX(static_cast<size_t>(blocks.width) + 2), rowY(rowX.size());
  for (int y = 0; y < height; ++y) {
    const uint8_t* wantedRow = &wanted.clamped(0, y / b);
    // Position relative to block centres, in 1/b steps.
    const int fy = y - b / 2;
    const int y0 = fy < 0 ? -1 : fy / b;
    const int wy = fy - y0 * b;  // 0..b-1 weight of the lower row
    const float upper = static_cast<float>(b - wy), lower = static_cast<float>(wy);
    for (int i = 0; i < blocks.width + 2; ++i) {
      const BlockOrientation& u = blocks.clamped(i - 1, y0);
      const BlockOrientation& d = blocks.clamped(i - 1, y0 + 1);
      rowX[static_cast<size_t>(i)] = upper * u.vx + lower * d.vx;
      rowY[static_cast<size_t>(i)] = upper * u.vy + lower * d.vy;
    }
    for (int x = 0; x < width; ++x) {
      if (!wantedRow[ownBlock[static_cast<size_t>(x)]]) continue;
      const size_t i = static_cast<size_t>(columnBlock[static_cast<size_t>(x)]);
      const int wx = columnWeight[static_cast<size_t>(x)];
      const float left = static_cast<float>(b - wx), right = static_cast<float>(wx);
      out.at(x, y) = TurnByteOf(left * rowX[i] + right * rowX[i + 1], left * rowY[i] + right * rowY[i + 1]);
    }
  }
  return out;
}

}  // namespace vek
