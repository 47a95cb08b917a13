// Plain image containers of the virtual scanner: grey (one byte per pixel) and BGR (three bytes per
// pixel), rows stored without padding. Used by every thread that renders or loads pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vscan {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major, row 0 first

  GreyImage() = default;
  GreyImage(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
};

struct BgrImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // row-major, 3 * width bytes per row, blue first

  BgrImage() = default;
  BgrImage(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 3, 0) {}
  const uint8_t* pixel(int x, int y) const { return &bytes[(size_t(y) * width + x) * 3]; }
  uint8_t* pixel(int x, int y) { return &bytes[(size_t(y) * width + x) * 3]; }
  bool empty() const { return bytes.empty(); }
};

}  // namespace vscan
