// Graded models of hard skin and pressure (see stress_models.h). Any thread.
#include "stress_models.h"

#include <algorithm>
#include <cmath>

namespace vek::stress {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator (SplitMix64): the same numbers on every build and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi).
  double Uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }

 private:
  uint64_t state_;
};

int Index(int x, int y) { return y * kWidth + x; }

uint8_t ToGrey(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The grey below which `share` of the pixels lie.
double Quantile(const Image& image, double share) {
  Image sorted = image;
  const size_t at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  return sorted[at];
}

// The centres of the 16 x 16 px blocks whose grey varies like ridges (standard deviation above
// `spread`: 20 finds the clear middle of a print, 10 also its faint rim).
std::vector<Point> RidgeBlocks(const Image& image, double spread = 20) {
  std::vector<Point> blocks;
  for (int by = 0; by + 16 <= kHeight; by += 16) {
    for (int bx = 0; bx + 16 <= kWidth; bx += 16) {
      double sum = 0, squares = 0;
      for (int y = by; y < by + 16; ++y) {
        for (int x = bx; x < bx + 16; ++x) {
          const double v = image[static_cast<size_t>(Index(x, y))];
          sum += v;
          squares += v * v;
        }
      }
      const double mean = sum / 256, variance = squares / 256 - mean * mean;
      if (variance > spread * spread) blocks.push_back({bx + 8.0, by + 8.0});
    }
  }
  return blocks;
}

// Whether each pixel lies on the print: its 16 x 16 px block varies like ridges, faint ones
// included. Moisture and dry gaps are marks of the skin, so they stay off the bare plate.
std::vector<bool> OnPrint(const Image& image) {
  std::vector<bool> on(static_cast<size_t>(kWidth * kHeight), false);
  for (const Point& b : RidgeBlocks(image, 10)) {
    for (int y = static_cast<int>(b.y) - 8; y < static_cast<int>(b.y) + 8; ++y) {
      for (int x = static_cast<int>(b.x) - 8; x < static_cast<int>(b.x) + 8; ++x)
        on[static_cast<size_t>(Index(x, y))] = true;
    }
  }
  return on;
}

// A smooth random field in [0, 1): random values on a lattice of `cell` px, interpolated with a
// smooth step between them.
std::vector<double> SmoothField(int cell, uint32_t seed) {
  const int columns = kWidth / cell + 2, rows = kHeight / cell + 2;
  Random random(seed);
  std::vector<double> lattice(static_cast<size_t>(columns * rows));
  for (double& v : lattice) v = random.Uniform(0, 1);
  std::vector<double> field(static_cast<size_t>(kWidth * kHeight));
  const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int i = x / cell, j = y / cell;
      const double fx = smooth(static_cast<double>(x % cell) / cell),
                   fy = smooth(static_cast<double>(y % cell) / cell);
      const auto at = [&](int a, int b) { return lattice[static_cast<size_t>(b * columns + a)]; };
      const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
      const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
      field[static_cast<size_t>(Index(x, y))] = top + (bottom - top) * fy;
    }
  }
  return field;
}

// Weights in [0, 1] of patches covering `share` of the plate: the lowest `share` of a smooth random
// field, edges softened by a 3 x 3 mean.
std::vector<double> Patches(int cell, double share, uint32_t seed) {
  const std::vector<double> field = SmoothField(cell, seed);
  std::vector<double> sorted = field;
  const size_t at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  const double below = sorted[at];
  std::vector<double> weight(field.size(), 0.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double inside = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = std::clamp(x + dx, 0, kWidth - 1), sy = std::clamp(y + dy, 0, kHeight - 1);
          inside += field[static_cast<size_t>(Index(sx, sy))] <= below ? 1 : 0;
        }
      }
      weight[static_cast<size_t>(Index(x, y))] = inside / 9;
    }
  }
  return weight;
}

// The grey maximum (`lighter`) or minimum over a 3 x 3 square, or over the cross of the pixel and its
// four neighbours.
Image Neighbourhood(const Image& image, bool lighter, bool square) {
  Image out(image.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v = image[static_cast<size_t>(Index(x, y))];
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!square && dx != 0 && dy != 0) continue;
          const int sx = std::clamp(x + dx, 0, kWidth - 1), sy = std::clamp(y + dy, 0, kHeight - 1);
          const uint8_t n = image[static_cast<size_t>(Index(sx, sy))];
          v = lighter ? std::max(v, n) : std::min(v, n);
        }
      }
      out[static_cast<size_t>(Index(x, y))] = v;
    }
  }
  return out;
}

// Grey at a point between pixels (bilinear); outside the image the background white.
double Sample(const Image& image, Point p) {
  const double fx = std::floor(p.x), fy = std::floor(p.y);
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const double ax = p.x - fx, ay = p.y - fy;
  const auto at = [&](int x, int y) -> double {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 255;
    return image[static_cast<size_t>(Index(x, y))];
  };
  const double top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
  const double bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
  return top * (1 - ay) + bottom * ay;
}

// The direction of the ridges around `p` (radians, 0 along the rows), from the mean structure tensor
// of the grey gradients over a 33 x 33 px window: the ridges run across the dominant gradient.
double RidgeDirection(const Image& image, Point p) {
  double xx = 0, yy = 0, xy = 0;
  const int cx = static_cast<int>(p.x), cy = static_cast<int>(p.y);
  for (int y = std::max(1, cy - 16); y <= std::min(kHeight - 2, cy + 16); ++y) {
    for (int x = std::max(1, cx - 16); x <= std::min(kWidth - 2, cx + 16); ++x) {
      const double gx =
          image[static_cast<size_t>(Index(x + 1, y))] - image[static_cast<size_t>(Index(x - 1, y))];
      const double gy =
          image[static_cast<size_t>(Index(x, y + 1))] - image[static_cast<size_t>(Index(x, y - 1))];
      xx += gx * gx;
      yy += gy * gy;
      xy += gx * gy;
    }
  }
  return 0.5 * std::atan2(2 * xy, xx - yy) + kPi / 2;
}

double DistanceToSegment(Point p, const Crease& c) {
  const double vx = c.to.x - c.from.x, vy = c.to.y - c.from.y;
  const double length2 = vx * vx + vy * vy;
  const double t =
      length2 > 0 ? std::clamp(((p.x - c.from.x) * vx + (p.y - c.from.y) * vy) / length2, 0.0, 1.0) : 0;
  return std::hypot(p.x - (c.from.x + t * vx), p.y - (c.from.y + t * vy));
}

}  // namespace

const char* NameOf(Model model) {
  switch (model) {
    case Model::kDistortion:
      return "distortion";
    case Model::kDryness:
      return "dryness";
    case Model::kWetness:
      return "wetness";
    case Model::kCreases:
      return "creases";
  }
  return "?";
}

Point PrintCentre(const Image& image) {
  const std::vector<Point> blocks = RidgeBlocks(image);
  if (blocks.empty()) return {kWidth / 2.0, kHeight / 2.0};
  Point centre;
  for (const Point& b : blocks) centre.x += b.x, centre.y += b.y;
  return {centre.x / static_cast<double>(blocks.size()), centre.y / static_cast<double>(blocks.size())};
}

Point Displaced(const Distortion& d, Point p) {
  const double vx = p.x - d.centre.x, vy = p.y - d.centre.y;
  const double r = std::hypot(vx, vy);
  if (r <= d.coreRadius) return p;
  const double c = std::cos(d.rotation), s = std::sin(d.rotation);
  const Point rigid{d.centre.x + c * vx - s * vy + d.shift.x, d.centre.y + s * vx + c * vy + d.shift.y};
  const double t = std::min(1.0, (r - d.coreRadius) / d.ringWidth);
  const double brake = (1 - std::cos(kPi * t)) / 2;
  return {p.x + (rigid.x - p.x) * brake, p.y + (rigid.y - p.y) * brake};
}

Distortion DistortionFor(const Image& image, int grade, uint32_t seed) {
  constexpr double kDegrees[] = {0, 3, 6, 10}, kShift[] = {0, 5, 10, 16};
  const int g = std::clamp(grade, 0, kStrongest);
  Random random(seed);
  Distortion d;
  d.centre = PrintCentre(image);
  d.coreRadius = 40;
  d.ringWidth = 70;
  d.rotation = (random.Next() & 1 ? 1 : -1) * kDegrees[g] * kPi / 180;
  const double direction = random.Uniform(0, 2 * kPi);
  d.shift = {kShift[g] * std::cos(direction), kShift[g] * std::sin(direction)};
  return d;
}

Image Distort(const Image& image, const Distortion& d) {
  Image out(image.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The skin point q that lands on p: q = p - (Displaced(q) - q), by fixed-point steps (the
      // displacement changes slowly, so they converge within a few steps).
      const Point p{static_cast<double>(x), static_cast<double>(y)};
      Point q = p;
      for (int step = 0; step < 8; ++step) {
        const Point moved = Displaced(d, q);
        q = {p.x - (moved.x - q.x), p.y - (moved.y - q.y)};
      }
      out[static_cast<size_t>(Index(x, y))] = ToGrey(Sample(image, q));
    }
  }
  return out;
}

Image Dry(const Image& image, int grade, uint32_t seed) {
  if (grade <= 0) return image;
  const int g = std::min(grade, kStrongest);
  const double background = Quantile(image, 0.95);
  const Image thin = g >= 2 ? Neighbourhood(image, true, g == 3) : image;
  const std::vector<double> gaps = Patches(4, 0.12 * g, seed);
  const std::vector<bool> onPrint = OnPrint(image);
  const double contrast = 1 - 0.1 * g;
  Image out(image.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const double faint = background - (background - thin[i]) * contrast;
    out[i] = ToGrey(faint + (std::max(background, faint) - faint) * 0.9 * (onPrint[i] ? gaps[i] : 0.0));
  }
  return out;
}

Image Wet(const Image& image, int grade, uint32_t seed) {
  if (grade <= 0) return image;
  const int g = std::min(grade, kStrongest);
  const double ridge = Quantile(image, 0.05);
  Image wide = image;
  if (g != 2) wide = Neighbourhood(wide, false, false);
  if (g >= 2) wide = Neighbourhood(wide, false, true);
  const std::vector<double> smudges = Patches(6, 0.08 * g, seed);
  const std::vector<bool> onPrint = OnPrint(image);
  Image out(image.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const double v = wide[i];
    out[i] = ToGrey(v - (v - std::min(ridge, v)) * 0.8 * (onPrint[i] ? smudges[i] : 0.0));
  }
  return out;
}

std::vector<Crease> CreasesFor(const Image& image, int grade, uint32_t seed) {
  constexpr int kCount[] = {0, 2, 4, 7};
  constexpr double kWidthPx[] = {0, 2, 3, 4};
  const int g = std::clamp(grade, 0, kStrongest);
  std::vector<Point> blocks = RidgeBlocks(image);
  if (blocks.empty()) blocks.push_back({kWidth / 2.0, kHeight / 2.0});
  Random random(seed);
  std::vector<Crease> creases;
  for (int k = 0; k < kCount[g]; ++k) {
    const Point& block = blocks[random.Next() % blocks.size()];
    const Point through{block.x + random.Uniform(-8, 8), block.y + random.Uniform(-8, 8)};
    const double angle = RidgeDirection(image, through) + random.Uniform(kPi / 3, 2 * kPi / 3);
    const double half = random.Uniform(60, 200) / 2;
    creases.push_back({{through.x - half * std::cos(angle), through.y - half * std::sin(angle)},
                       {through.x + half * std::cos(angle), through.y + half * std::sin(angle)},
                       kWidthPx[g]});
  }
  return creases;
}

Image WithCreases(const Image& image, const std::vector<Crease>& creases) {
  if (creases.empty()) return image;
  const double background = Quantile(image, 0.95);
  Image out = image;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Full background within half the width of the line, fading out over one more pixel.
      double weight = 0;
      for (const Crease& c : creases) {
        const double d = DistanceToSegment({static_cast<double>(x), static_cast<double>(y)}, c);
        weight = std::max(weight, std::clamp(c.width / 2 + 1 - d, 0.0, 1.0));
      }
      const double v = out[static_cast<size_t>(Index(x, y))];
      out[static_cast<size_t>(Index(x, y))] = ToGrey(v + (std::max(background, v) - v) * weight);
    }
  }
  return out;
}

Image Apply(Model model, const Image& image, int grade, uint32_t seed) {
  if (grade <= 0) return image;
  switch (model) {
    case Model::kDistortion:
      return Distort(image, DistortionFor(image, grade, seed));
    case Model::kDryness:
      return Dry(image, grade, seed);
    case Model::kWetness:
      return Wet(image, grade, seed);
    case Model::kCreases:
      return WithCreases(image, CreasesFor(image, grade, seed));
  }
  return image;
}

}  // namespace vek::stress
