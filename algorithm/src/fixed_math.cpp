// Deterministic angle arithmetic: rational approximation of atan, series for cos and exp, integer
// square root. Only +, -, *, / and comparisons, which IEEE-754 fixes bit for bit on both builds.
// Pure functions, any thread.
#include "fixed_math.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek {
namespace {

constexpr double kPi = 3.14159265358979323846;

// atan(z) for z in [0, 1], minimax polynomial in z^2 (max error about 1e-5 rad).
float AtanUnit(float z) {
  const float z2 = z * z;
  return z *
         (0.99986604f + z2 * (-0.33029950f + z2 * (0.18014100f + z2 * (-0.08513300f + z2 * 0.02083510f))));
}

constexpr double ConstCos(double x) {
  // Reduce to [-pi, pi] then Taylor series to 30 terms: exact to double rounding for table use.
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  double term = 1, sum = 1;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

constexpr std::array<int32_t, 256> MakeCosTable() {
  std::array<int32_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    double v = ConstCos(2 * kPi * i / 256) * 16384.0;
    t[i] = static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
  }
  return t;
}

constexpr std::array<int32_t, 256> kCos = MakeCosTable();

constexpr double ConstAtanUnit(double z) {
  // atan z = atan(1/2) + atan((z - 1/2) / (1 + z / 2)) keeps the series argument below 0.3.
  constexpr double kAtanHalf = 0.46364760900080611621;
  const double t = (z - 0.5) / (1 + z * 0.5);
  double term = t, sum = t;
  for (int n = 1; n < 40; ++n) {
    term *= -t * t;
    sum += term / (2 * n + 1);
  }
  return kAtanHalf + sum;
}

// atan(i / 1024) in 1/65536 turns, i = 0 .. 1024.
constexpr std::array<uint16_t, 1025> MakeAtanTable() {
  std::array<uint16_t, 1025> t{};
  for (int i = 0; i <= 1024; ++i)
    t[i] = static_cast<uint16_t>(ConstAtanUnit(i / 1024.0) * 65536.0 / (2 * kPi) + 0.5);
  return t;
}

constexpr std::array<uint16_t, 1025> kAtan = MakeAtanTable();

// ceil(2^32 / d): for d < 1024 and n < 2^21, (n * it) >> 32 is exactly n / d (the rounding error
// n * (it * d - 2^32) / 2^32 stays below 1), and a multiply is far cheaper than a divide.
constexpr int kReciprocals = 1024;
constexpr std::array<uint64_t, kReciprocals> MakeReciprocalTable() {
  std::array<uint64_t, kReciprocals> t{};
  for (uint64_t d = 1; d < kReciprocals; ++d) t[d] = ((uint64_t{1} << 32) + d - 1) / d;
  return t;
}
constexpr std::array<uint64_t, kReciprocals> kReciprocal = MakeReciprocalTable();

// n / d for the octant ratio below: n = small * 1024 + d / 2 with small <= d.
uint32_t DivideOctant(uint32_t n, uint32_t d) {
  return d < kReciprocals ? static_cast<uint32_t>((n * kReciprocal[d]) >> 32) : n / d;
}

}  // namespace

uint16_t Atan2Turn16(float y, float x) {
  const float ax = x < 0 ? -x : x;
  const float ay = y < 0 ? -y : y;
  if (ax == 0 && ay == 0) return 0;
  // Angle in [0, pi/4] of the octant, then unfold.
  float a = ax >= ay ? AtanUnit(ay / ax) : static_cast<float>(kPi / 2) - AtanUnit(ax / ay);
  if (x < 0) a = static_cast<float>(kPi) - a;
  if (y < 0) a = -a;
  float turn = a * static_cast<float>(65536.0 / (2 * kPi));
  int32_t t = static_cast<int32_t>(turn < 0 ? turn - 0.5f : turn + 0.5f);
  return static_cast<uint16_t>(t & 0xFFFF);
}

uint8_t DirectionOfInt(int x, int y) {
  const int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  // Angle of the octant in 1/65536 turns, unfolded by the signs. Written as selects rather than
  // branches: the octant of a neighbour's direction is random, and every branch on it mispredicts.
  const bool steep = ax < ay;
  const int big = steep ? ay : ax, small = steep ? ax : ay;
  if (big == 0) return 0;
  const int32_t octant = kAtan[DivideOctant(small * 1024 + big / 2, big)];
  int32_t a = steep ? 16384 - octant : octant;
  a = x < 0 ? 32768 - a : a;
  a = y < 0 ? -a : a;
  return static_cast<uint8_t>(((a + 128) >> 8) & 0xFF);
}

void DirectionsOfInt(const int32_t* x, const int32_t* y, uint8_t* out, int count) {
  int i = 0;
#if defined(__SSE2__)
  // Four at a time, the same steps as DirectionOfInt. The octant ratio n / d is a single-precision
  // division truncated: n < 2^24 and d < 1024 are exact floats, and the quotient (at most 1024)
  // lies either on an integer or at least 1/d from the next one, far more than the division's
  // rounding error, so truncation gives exactly n / d. Larger vectors take the scalar path.
  auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i negativeX = _mm_srai_epi32(vx, 31), negativeY = _mm_srai_epi32(vy, 31);
    const __m128i ax = _mm_sub_epi32(_mm_xor_si128(vx, negativeX), negativeX);
    const __m128i ay = _mm_sub_epi32(_mm_xor_si128(vy, negativeY), negativeY);
    const __m128i steep = _mm_cmpgt_epi32(ay, ax);
    const __m128i big = select(steep, ay, ax), small = select(steep, ax, ay);
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(big, _mm_set1_epi32(kReciprocals - 1))) != 0) {
      for (int b = 0; b < 4; ++b) out[i + b] = DirectionOfInt(x[i + b], y[i + b]);
      continue;
    }
    const __m128i zero = _mm_cmpeq_epi32(big, _mm_setzero_si128());
    const __m128i n = _mm_add_epi32(_mm_slli_epi32(small, 10), _mm_srli_epi32(big, 1));
    const __m128i d = _mm_sub_epi32(big, zero);  // 1 where the vector is zero: no division by zero
    alignas(16) int32_t q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q),
                    _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d))));
    const __m128i octant = _mm_setr_epi32(kAtan[q[0]], kAtan[q[1]], kAtan[q[2]], kAtan[q[3]]);
    __m128i a = select(steep, _mm_sub_epi32(_mm_set1_epi32(16384), octant), octant);
    a = select(negativeX, _mm_sub_epi32(_mm_set1_epi32(32768), a), a);
    a = select(negativeY, _mm_sub_epi32(_mm_setzero_si128(), a), a);
    a = _mm_andnot_si128(zero, _mm_srai_epi32(_mm_add_epi32(a, _mm_set1_epi32(128)), 8));
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), a);
    for (int b = 0; b < 4; ++b) out[i + b] = static_cast<uint8_t>(r[b] & 0xFF);
  }
#endif
  for (; i < count; ++i) out[i] = DirectionOfInt(x[i], y[i]);
}

constexpr std::array<int32_t, 256> kCosQ14 = kCos;

float SeriesCos(float radians) {
  double x = radians;
  double term = 1, sum = 1;
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return static_cast<float>(sum);
}

float SeriesExp(float x) {
  // exp(x) = exp(x / 16)^16, series on the small argument.
  double y = x / 16.0, term = 1, sum = 1;
  for (int n = 1; n < 20; ++n) {
    term *= y / n;
    sum += term;
  }
  for (int i = 0; i < 4; ++i) sum *= sum;
  return static_cast<float>(sum);
}

float NaturalLog(float x) {
  if (!(x > 0)) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127;
  float mantissa = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);  // [1, 2)
  if (mantissa > 1.41421356f) {  // centre the range on 1 for a faster series
    mantissa *= 0.5f;
    ++exponent;
  }
  // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
  const float s = (mantissa - 1) / (mantissa + 1), s2 = s * s;
  const float lnm = 2 * s * (1 + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 / 9))));
  return static_cast<float>(exponent) * 0.69314718f + lnm;
}

uint32_t IntegerSqrt(uint32_t value) {
  uint32_t root = 0, bit = 1u << 30;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

}  // namespace vek
