// The frame sizes the virtual scanner's capture pin offers, in capability order, and the frame
// rate limits. Constants only.
#pragma once

#include <array>
#include <cstddef>

namespace vscan {

struct FrameSize {
  int width;
  int height;
};

// Capability 9 is 640 x 480, the format capture hosts of this scanner ask for. Every width gives
// rows of a whole number of 32-bit words in RGB24, so frames have no row padding.
inline constexpr std::array<FrameSize, 10> kFrameSizes = {{{160, 120},
                                                           {176, 144},
                                                           {320, 180},
                                                           {320, 240},
                                                           {352, 288},
                                                           {424, 240},
                                                           {480, 360},
                                                           {512, 384},
                                                           {640, 360},
                                                           {640, 480}}};
inline constexpr size_t kDefaultFrameSize = 9;

inline constexpr unsigned kDefaultFrameRate = 30;  // frames per second
inline constexpr unsigned kMaxFrameRate = 240;     // frames per second
inline constexpr unsigned kDefaultFramesPerImage = 30;

inline constexpr size_t FrameStride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }
inline constexpr size_t FrameBytes(FrameSize s) { return FrameStride(s.width) * size_t(s.height); }

// Index of a size in kFrameSizes, or -1.
inline constexpr int FrameSizeIndex(int width, int height) {
  for (size_t i = 0; i < kFrameSizes.size(); ++i)
    if (kFrameSizes[i].width == width && kFrameSizes[i].height == height) return int(i);
  return -1;
}

}  // namespace vscan
