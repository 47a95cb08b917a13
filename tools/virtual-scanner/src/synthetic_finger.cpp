// Synthetic fingerprint generation: orientation model, Gabor ridge growth, impression rendering.
// Pure functions of their seeds; the streaming thread runs them.
#include "synthetic_finger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "bmp_codec.h"

namespace vscan {
namespace {

constexpr double kPi = std::numbers::pi;

// Every tuning constant of the generator, with its unit and reason.
struct GeneratorParameters {
  int canvas_width = 320;            // px; room for impressions to move and rotate
  int canvas_height = 384;           // px
  double period_min = 8.6;           // px; ridge period at 500 dpi is 8 to 10 px
  double period_max = 9.6;           // px
  double period_wobble = 0.35;       // px; smooth variation of the period across the finger
  double orientation_wobble = 0.12;  // rad; smooth variation of the ridge direction
  int orientation_bins = 32;         // Gabor kernels over half a turn
  int period_bins = 4;               // Gabor kernels over the period range
  int kernel_radius = 6;             // px; covers +-2 sigma
  double sigma_across = 3.0;         // px; Gabor envelope across ridges (one third of a period)
  double sigma_along = 3.6;          // px; Gabor envelope along ridges, a little longer: smoother ridges
  int growth_iterations = 12;        // noise settles into ridges after about ten passes
  double growth_gain = 2.2;          // multiple of the filtered field's RMS that reaches +-1
  // Impressions.
  double shift_max = 10.0;      // px; placement of the finger on the glass
  double rotation_max = 0.12;   // rad (about 7 degrees)
  double distortion_max = 2.5;  // px; elastic skin distortion
};

const GeneratorParameters kParams{};

// splitmix64: a small, fast generator with the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }
  double Uniform(double a, double b) { return a + (b - a) * Uniform(); }

 private:
  uint64_t state_;
};

// A smooth random field in about [-1, 1]: a few plane waves with wavelengths in [min, max] px.
class SmoothField {
 public:
  SmoothField(Random& random, double min_wavelength, double max_wavelength) {
    for (auto& w : waves_) {
      const double angle = random.Uniform(0, 2 * kPi);
      const double k = 2 * kPi / random.Uniform(min_wavelength, max_wavelength);
      w = {k * std::cos(angle), k * std::sin(angle), random.Uniform(0, 2 * kPi)};
    }
  }
  double operator()(double x, double y) const {
    double s = 0;
    for (const auto& w : waves_) s += std::cos(w.kx * x + w.ky * y + w.phase);
    return s / std::sqrt(double(waves_.size()) / 2.0) / 1.5;
  }

 private:
  struct Wave {
    double kx, ky, phase;
  };
  std::array<Wave, 6> waves_{};
};

// A smooth field sampled every kStep pixels over the image and interpolated in between: the
// per-pixel cost of an impression stays a few multiplications.
class CoarseGrid {
 public:
  static constexpr int kStep = 8;
  CoarseGrid(const SmoothField& field, int width, int height)
      : columns_(width / kStep + 2), rows_(height / kStep + 2), values_(size_t(columns_) * rows_) {
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < columns_; ++c)
        values_[size_t(r) * columns_ + c] = float(field(c * kStep, r * kStep));
  }
  double operator()(int x, int y) const {
    const int c = x / kStep, r = y / kStep;
    const double fx = double(x % kStep) / kStep, fy = double(y % kStep) / kStep;
    const float* p = &values_[size_t(r) * columns_ + c];
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[columns_] * (1 - fx) + p[columns_ + 1] * fx) * fy;
  }

 private:
  int columns_, rows_;
  std::vector<float> values_;
};

PatternClass ChoosePattern(Random& random) {
  // Roughly the frequencies of the classes among fingers.
  const double u = random.Uniform();
  if (u < 0.05) return PatternClass::kArch;
  if (u < 0.10) return PatternClass::kTentedArch;
  if (u < 0.42) return PatternClass::kLeftLoop;
  if (u < 0.74) return PatternClass::kRightLoop;
  return PatternClass::kWhorl;
}

void PlaceSingularities(MasterFinger& f, Random& random) {
  const double cx = f.width / 2.0 + random.Uniform(-12, 12);
  const double cy = f.height * 0.42 + random.Uniform(-12, 12);
  switch (f.pattern) {
    case PatternClass::kArch:
      break;
    case PatternClass::kTentedArch:
      f.cores.push_back({cx, cy});
      f.deltas.push_back({cx + random.Uniform(-4, 4), cy + random.Uniform(45, 65)});
      break;
    case PatternClass::kLeftLoop:
    case PatternClass::kRightLoop: {
      const double side = f.pattern == PatternClass::kLeftLoop ? 1.0 : -1.0;
      f.cores.push_back({cx, cy});
      f.deltas.push_back({cx + side * random.Uniform(60, 90), cy + random.Uniform(75, 110)});
      break;
    }
    case PatternClass::kWhorl: {
      const double gap = random.Uniform(10, 22);
      const double tilt = random.Uniform(-6, 6);
      f.cores.push_back({cx - tilt, cy - gap / 2});
      f.cores.push_back({cx + tilt, cy + gap / 2});
      f.deltas.push_back({cx - random.Uniform(70, 95), cy + random.Uniform(75, 105)});
      f.deltas.push_back({cx + random.Uniform(70, 95), cy + random.Uniform(75, 105)});
      break;
    }
  }
}

// Ridge direction at (x, y), radians in image coordinates (x right, y down), modulo pi.
double Orientation(const MasterFinger& f, double x, double y) {
  if (f.pattern == PatternClass::kArch) {
    // Ridges bulge upwards over the middle, more towards the fingertip.
    const double cx = f.width / 2.0;
    const double bulge = 40.0 * std::clamp(1.0 - y / f.height, 0.15, 1.0);
    const double s = (x - cx) / 70.0;
    return std::atan(bulge / 70.0 * 2 * s * std::exp(-s * s));
  }
  // Zero-pole model in y-up coordinates: each delta adds half its angle, each core removes it.
  double t = 0;
  for (const auto& d : f.deltas) t += 0.5 * std::atan2(-(y - d.y), x - d.x);
  for (const auto& c : f.cores) t -= 0.5 * std::atan2(-(y - c.y), x - c.x);
  return t;
}

struct KernelBank {
  int radius;
  int size;
  std::vector<float> taps;  // [period bin][orientation bin][size * size]
  const float* Kernel(int period_bin, int orientation_bin) const {
    return &taps[(size_t(period_bin) * kParams.orientation_bins + orientation_bin) * size * size];
  }
};

double BinPeriod(int bin) {
  return kParams.period_min +
         (kParams.period_max - kParams.period_min) * bin / std::max(1, kParams.period_bins - 1);
}

const KernelBank& Kernels() {
  static const KernelBank bank = [] {
    KernelBank b;
    b.radius = kParams.kernel_radius;
    b.size = 2 * b.radius + 1;
    b.taps.resize(size_t(kParams.period_bins) * kParams.orientation_bins * b.size * b.size);
    for (int p = 0; p < kParams.period_bins; ++p) {
      const double period = BinPeriod(p);
      for (int o = 0; o < kParams.orientation_bins; ++o) {
        const double theta = kPi * o / kParams.orientation_bins;
        float* k = const_cast<float*>(b.Kernel(p, o));
        double sum = 0;
        for (int dy = -b.radius; dy <= b.radius; ++dy)
          for (int dx = -b.radius; dx <= b.radius; ++dx) {
            const double along = dx * std::cos(theta) + dy * std::sin(theta);
            const double across = -dx * std::sin(theta) + dy * std::cos(theta);
            const double g =
                std::exp(-0.5 * (across * across / (kParams.sigma_across * kParams.sigma_across) +
                                 along * along / (kParams.sigma_along * kParams.sigma_along))) *
                std::cos(2 * kPi * across / period);
            k[(dy + b.radius) * b.size + dx + b.radius] = float(g);
            sum += g;
          }
        // No response to an even field: only the ridge frequency grows.
        const double mean = sum / (b.size * b.size);
        for (int i = 0; i < b.size * b.size; ++i) k[i] = float(k[i] - mean);
      }
    }
    return b;
  }();
  return bank;
}

void GrowRidges(MasterFinger& f, Random& random, const std::vector<uint16_t>& kernel_index) {
  const KernelBank& bank = Kernels();
  const int w = f.width, h = f.height, r = bank.radius;
  std::vector<float> field(size_t(w) * h), next(field.size());
  for (auto& v : field) v = float(random.Uniform(-1, 1));
  for (int it = 0; it < kParams.growth_iterations; ++it) {
    double energy = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = size_t(y) * w + x;
        const float* k = &bank.taps[size_t(kernel_index[at]) * bank.size * bank.size];
        float s = 0;
        if (x >= r && y >= r && x < w - r && y < h - r) {
          for (int dy = -r; dy <= r; ++dy) {
            const float* row = &field[size_t(y + dy) * w + x - r];
            const float* kr = k + (dy + r) * bank.size;
            for (int dx = 0; dx < bank.size; ++dx) s += kr[dx] * row[dx];
          }
        } else {
          for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
              const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
              s += k[(dy + r) * bank.size + dx + r] * field[size_t(yy) * w + xx];
            }
        }
        next[at] = s;
        energy += double(s) * s;
      }
    const float gain = float(kParams.growth_gain / std::sqrt(energy / double(field.size()) + 1e-12));
    for (size_t i = 0; i < field.size(); ++i) field[i] = std::clamp(next[i] * gain, -1.0f, 1.0f);
  }
  f.ridges = std::move(field);
}

}  // namespace

std::shared_ptr<const MasterFinger> GenerateMasterFinger(uint32_t seed) {
  auto f = std::make_shared<MasterFinger>();
  Random random(0x5EED0000ull << 32 | seed);
  f->seed = seed;
  f->width = kParams.canvas_width;
  f->height = kParams.canvas_height;
  f->pattern = ChoosePattern(random);
  PlaceSingularities(*f, random);
  f->ridge_period = random.Uniform(kParams.period_min + 0.2, kParams.period_max - 0.2);
  f->contact_cx = f->width / 2.0 + random.Uniform(-6, 6);
  f->contact_cy = f->height * 0.55 + random.Uniform(-8, 8);
  f->contact_rx = random.Uniform(102, 118);
  f->contact_ry = random.Uniform(150, 170);

  const SmoothField orientation_noise(random, 120, 300);
  const SmoothField period_noise(random, 100, 260);
  std::vector<uint16_t> kernel_index(size_t(f->width) * f->height);
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      double theta = Orientation(*f, x, y) + kParams.orientation_wobble * orientation_noise(x, y);
      theta = std::fmod(theta, kPi);
      if (theta < 0) theta += kPi;
      const int o = int(std::lround(theta / kPi * kParams.orientation_bins)) % kParams.orientation_bins;
      const double period = f->ridge_period + kParams.period_wobble * period_noise(x, y);
      const double pb = (period - kParams.period_min) / (kParams.period_max - kParams.period_min) *
                        (kParams.period_bins - 1);
      const int p = std::clamp(int(std::lround(pb)), 0, kParams.period_bins - 1);
      kernel_index[size_t(y) * f->width + x] = uint16_t(p * kParams.orientation_bins + o);
    }
  GrowRidges(*f, random, kernel_index);
  const SmoothField dryness(random, 6, 14);
  f->dryness.resize(f->ridges.size());
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) f->dryness[size_t(y) * f->width + x] = float(dryness(x, y));
  return f;
}

GreyImage RenderImpression(const MasterFinger& f, uint64_t impression) {
  return RenderImpression(f, impression, kFingerWidth, kFingerHeight, 1.0, 1.0);
}

GreyImage RenderImpression(const MasterFinger& f, uint64_t impression, int width, int height, double scale_x,
                           double scale_y) {
  Random random((uint64_t(f.seed) << 32) ^ (impression * 0xD1B54A32D192ED03ull) ^ 0xA5A5A5A5ull);
  const double angle = random.Uniform(-kParams.rotation_max, kParams.rotation_max);
  const double shift_x = random.Uniform(-kParams.shift_max, kParams.shift_max);
  const double shift_y = random.Uniform(-kParams.shift_max, kParams.shift_max);
  const double pressure = random.Uniform(0, 1);          // 0 light and dry .. 1 heavy and wet
  const double ridge_level = random.Uniform(15, 70);     // grey of the ridges
  const double valley_level = random.Uniform(195, 235);  // grey between ridges
  const double background = random.Uniform(236, 250);
  const double threshold = 0.30 - 0.55 * pressure;  // thicker ridges under more pressure
  const double area = 0.86 + 0.14 * pressure;       // larger contact under more pressure
  const CoarseGrid warp_x(SmoothField(random, 90, 220), kFingerWidth, kFingerHeight);
  const CoarseGrid warp_y(SmoothField(random, 90, 220), kFingerWidth, kFingerHeight);
  const CoarseGrid contact_edge(SmoothField(random, 40, 90), kFingerWidth, kFingerHeight);
  const double distortion = random.Uniform(0.5, 1.0) * kParams.distortion_max;

  const double ca = std::cos(angle), sa = std::sin(angle);
  const double cx = f.width / 2.0, cy = f.height / 2.0;
  GreyImage out(width, height);
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      const double u = std::min(px * scale_x, kFingerWidth - 1.0),
                   v = std::min(py * scale_y, kFingerHeight - 1.0);
      // Image pixel -> finger canvas: undo placement and rotation, then the skin's stretch.
      const double du = u - kFingerWidth / 2.0 - shift_x, dv = v - kFingerHeight / 2.0 - shift_y;
      double x = cx + ca * du + sa * dv, y = cy - sa * du + ca * dv;
      x += distortion * warp_x(int(u), int(v));
      y += distortion * warp_y(int(u), int(v));

      // Contact area: an ellipse with a ragged, soft edge.
      const double ex = (x - f.contact_cx) / (f.contact_rx * area),
                   ey = (y - f.contact_cy) / (f.contact_ry * area);
      const double edge = 1.0 - std::sqrt(ex * ex + ey * ey) + 0.02 * contact_edge(int(u), int(v));
      const double contact = std::clamp(edge / 0.06, 0.0, 1.0);

      double grey = background;
      if (contact > 0 && x >= 0 && y >= 0 && x < f.width - 1 && y < f.height - 1) {
        const int xi = int(x), yi = int(y);
        const double fx = x - xi, fy = y - yi;
        const float* p = &f.ridges[size_t(yi) * f.width + xi];
        const double r =
            (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[f.width] * (1 - fx) + p[f.width + 1] * fx) * fy;
        // Light pressure leaves gaps in the ridges (dry skin).
        const double dry = (1 - pressure) * std::max(0.0, f.dryness[size_t(yi) * f.width + xi] - 0.3) * 0.8;
        const double ink = std::clamp((r - threshold - dry) / 0.45 + 0.5, 0.0, 1.0) * contact;
        const double skin = valley_level * contact + background * (1 - contact);
        grey = skin + (ridge_level - valley_level) * ink;
      }
      grey += random.Uniform(-6, 6);
      out.at(px, py) = uint8_t(std::clamp(grey, 0.0, 255.0));
    }
  return out;
}

}  // namespace vscan
