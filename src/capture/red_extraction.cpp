// ExtractInvertedRed: the frame callback's conversion of an RGB24 buffer to a RawFrame, 255 - red
// of every pixel. Streaming thread. On x86 processors with SSSE3 sixteen pixels are gathered per
// step with byte shuffles; everywhere else (and for the last few pixels) a plain loop does it.
#include <cstddef>
#include <cstdint>

#include "capture/frame_delivery.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define QUENFEL_HAVE_SSSE3_KERNEL 1
#endif

namespace quenfel {
namespace {

void ExtractInvertedRedPlain(const uint8_t* rgb, size_t first, size_t pixels, uint8_t* rawFrame) {
  for (size_t k = first; k < pixels; ++k) rawFrame[k] = static_cast<uint8_t>(255 - rgb[3 * k + 2]);
}

#if QUENFEL_HAVE_SSSE3_KERNEL
// 48 bytes in, 16 out: the red bytes (offsets 2, 5, ..., 47) of the three loads are shuffled into
// place, merged and inverted. Returns how many pixels it handled.
__attribute__((target("ssse3"))) size_t ExtractInvertedRedSsse3(const uint8_t* rgb, size_t pixels,
                                                                uint8_t* rawFrame) {
  const __m128i fromFirst = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i fromSecond = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i fromThird = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i allOnes = _mm_set1_epi8(-1);
  size_t k = 0;
  for (; k + 16 <= pixels; k += 16) {
    const uint8_t* p = rgb + 3 * k;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i red =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromFirst), _mm_shuffle_epi8(b, fromSecond)),
                     _mm_shuffle_epi8(c, fromThird));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rawFrame + k), _mm_xor_si128(red, allOnes));
  }
  return k;
}

bool CpuHasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

void ExtractInvertedRed(const uint8_t* rgb, int32_t pixels, uint8_t* rawFrame) {
  if (pixels <= 0) return;
  const size_t count = static_cast<size_t>(pixels);
  size_t done = 0;
#if QUENFEL_HAVE_SSSE3_KERNEL
  if (CpuHasSsse3()) done = ExtractInvertedRedSsse3(rgb, count, rawFrame);
#endif
  ExtractInvertedRedPlain(rgb, done, count, rawFrame);
}

}  // namespace quenfel
