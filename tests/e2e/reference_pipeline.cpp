// The reference image pipeline (see reference_pipeline.h). Any thread.
#include "reference_pipeline.h"

namespace quenfel::e2e {
namespace {

constexpr int kQvgaWidth = 320, kQvgaHeight = 240;
constexpr int kCropLeft = 24, kCropTop = 4, kCropWidth = 272, kCropHeight = 236;
constexpr int kOutWidth = 256, kOutHeight = 304;

// Bilinear sample of `crop` at (x + fx, y + fy); at the right and bottom edges the neighbour is the
// pixel itself.
int Sample(const std::vector<uint8_t>& crop, int x, int y, float fx, float fy) {
  const int dx = x + 1 <= kCropWidth - 1 ? 1 : 0;
  const int dy = y + 1 <= kCropHeight - 1 ? 1 : 0;
  const double p00 = crop[y * kCropWidth + x], p10 = crop[y * kCropWidth + x + dx];
  const double p01 = crop[(y + dy) * kCropWidth + x], p11 = crop[(y + dy) * kCropWidth + x + dx];
  const double v = (p00 * (1.0 - double(fy)) + p01 * double(fy)) * (1.0 - double(fx)) +
                   (p10 * (1.0 - double(fy)) + p11 * double(fy)) * double(fx);
  if (!(v >= 0)) return 0;
  if (v > 255) return 255;
  return int(v);
}

}  // namespace

FingerImage ExpectedFingerImage(const BgrImage& frame) {
  const int step = frame.width / kQvgaWidth;  // 2 for 640 x 480, 1 for 320 x 240
  // Reduced picture, top row first: delivered row (239 - r) * step is picture row r.
  std::vector<uint8_t> qvga(kQvgaWidth * kQvgaHeight);
  for (int r = 0; r < kQvgaHeight; ++r)
    for (int k = 0; k < kQvgaWidth; ++k)
      qvga[r * kQvgaWidth + k] = uint8_t(255 - frame.pixel(k * step, (kQvgaHeight - 1 - r) * step)[2]);
  std::vector<uint8_t> crop(kCropWidth * kCropHeight);
  for (int r = 0; r < kCropHeight; ++r)
    for (int k = 0; k < kCropWidth; ++k)
      crop[r * kCropWidth + k] = qvga[(r + kCropTop) * kQvgaWidth + kCropLeft + k];

  const float sx = float(kCropWidth) / float(kOutWidth);
  const float sy = float(kCropHeight) / float(kOutHeight);
  FingerImage out(kOutWidth * kOutHeight);
  for (int i = 0; i < kOutHeight; ++i) {
    const double py = double(i) * double(sy);
    const int yi = int(py);
    const float fy = float(py - yi);
    for (int j = 0; j < kOutWidth; ++j) {
      const double px = double(j) * double(sx);
      const int xi = int(px);
      const float fx = float(px - xi);
      out[i * kOutWidth + j] = uint8_t(Sample(crop, xi, yi, fx, fy));
    }
  }
  return out;
}

}  // namespace quenfel::e2e
