// Frame normalisation: a RawFrame (640 x 480 or 320 x 240, bottom row first) becomes a 256 x 304
// FingerImage by reduction to 320 x 240, turning over, cutting out a 272 x 236 window and bilinear
// resampling. Pure functions over caller-owned buffers; run on the host's thread.
//
// The arithmetic is fixed so that images are bit-exact: steps and fractions are 32-bit floats,
// products and sums are doubles, and every conversion to an integer truncates toward zero.
#pragma once

#include <cstdint>

namespace quenfel {

constexpr int32_t kCropWidth = 272;
constexpr int32_t kCropHeight = 236;
constexpr int32_t kCropBytes = kCropWidth * kCropHeight;  // 64,192

// One bilinear sample. `pixel` is the source pixel at column x, row y of a W x H image; fx and fy
// are in [0, 1). At the right and bottom edges the missing neighbour is the pixel itself.
// Result 0 to 255 (negative or NaN gives 0, above 255 gives 255, else truncated).
int32_t SampleBilinear(const uint8_t* pixel, int32_t x, int32_t y, float fx, float fy, int32_t sourceWidth,
                       int32_t sourceHeight);

// Resamples the rectangle (left, top, width, height) of a sourceWidth x sourceHeight image to
// destinationWidth x destinationHeight bytes, row-major without gaps. The rectangle is clipped to
// the source. Returns 0, writing nothing, when its corner lies beyond the source's last column or
// row (or a pointer is null); 1 otherwise. Every position is index times step, never a running
// sum. Bit-exact with SampleBilinear applied pixel by pixel.
int32_t ResampleBilinear(const uint8_t* source, int32_t left, int32_t top, int32_t width, int32_t height,
                         int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                         int32_t destinationWidth, int32_t destinationHeight);

// Reduction, turn-over and crop in one step: pixel (x, y) of the 272 x 236 `crop`, top row first,
// is the RawFrame's pixel in column 2x + 48 of row 470 - 2y (640 x 480, nativeQvgaMode 0) or in
// column x + 24 of row 235 - y (320 x 240, nativeQvgaMode non-zero). `rawFrame` holds 307,200
// bytes.
void CutFingerWindow(const uint8_t* rawFrame, int32_t nativeQvgaMode, uint8_t* crop);

// Work space of NormaliseFrame: the window resampled across, 236 rows of 256 two-byte sums (it
// also holds a CropImage).
constexpr int32_t kNormaliseWorkBytes = kCropHeight * 256 * 2;  // 120,832

// The whole normalisation, the same image as CutFingerWindow followed by ResampleBilinear of the
// window to 256 x 304, computed in exact integers. `work` is kNormaliseWorkBytes, 2-byte aligned.
void NormaliseFrame(const uint8_t* rawFrame, int32_t nativeQvgaMode, uint8_t* work, uint8_t* image);

}  // namespace quenfel
