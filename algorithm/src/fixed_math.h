// Deterministic angle arithmetic for the algorithm: every result that reaches a template or a score
// must be identical on x86_64 and on i686 (whose libm differs), so nothing here calls atan2, sin, cos,
// exp or pow. Angles are bytes: a Direction spans the full turn (256 steps of 1.40625 degrees), an
// Orientation the half turn of an undirected ridge line (256 steps of 0.703125 degrees). Pure
// functions, any thread.
#pragma once

#include <array>
#include <cstdint>

namespace vek {

// atan2 as a fraction of the full turn, in [0, 65536): 0 along +x, 16384 along +y (image rows run
// downwards, so +y is "down"). Error below 0.005 degrees. (0, 0) gives 0.
uint16_t Atan2Turn16(float y, float x);

// Full-turn direction byte of the vector (x, y).
inline uint8_t DirectionOf(float x, float y) { return static_cast<uint8_t>((Atan2Turn16(y, x) + 128) >> 8); }

// Full-turn direction byte of an integer vector, by table: exact to the byte's resolution.
uint8_t DirectionOfInt(int x, int y);
// The same for `count` vectors at once: out[i] = DirectionOfInt(x[i], y[i]).
void DirectionsOfInt(const int32_t* x, const int32_t* y, uint8_t* out, int count);

// Signed difference a - b of two directions, in [-128, 127].
inline int DirectionDelta(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(a - b)); }
inline int DirectionDistance(uint8_t a, uint8_t b) {
  int d = DirectionDelta(a, b);
  return d < 0 ? -d : d;
}

// cos and sin of a direction byte, scaled by 2^14 (exact table, built without libm).
// Inline: the comparison looks them up once per orientation cell of every alignment it scores.
extern const std::array<int32_t, 256> kCosQ14;
inline int32_t CosQ14(uint8_t direction) { return kCosQ14[direction]; }
inline int32_t SinQ14(uint8_t direction) { return kCosQ14[static_cast<uint8_t>(direction - 64)]; }

// Single-precision cos and exp by series: used only to build filter kernels once.
float SeriesCos(float radians);
float SeriesExp(float x);

uint32_t IntegerSqrt(uint32_t value);

// Natural logarithm of x > 0 from the float's exponent and a series for the mantissa (error below
// 1e-6 relative); 0 for x <= 0.
float NaturalLog(float x);

}  // namespace vek
