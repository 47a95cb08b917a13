// Small value types shared by the extraction stages: a 2-D grid of any element type and the grey
// fingerprint image. Pure data, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

inline constexpr int kImageWidth = 256;
inline constexpr int kImageHeight = 304;
inline constexpr int kImagePixels = kImageWidth * kImageHeight;

template <typename T>
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<T> cells;

  Grid() = default;
  Grid(int w, int h, T fill = T{}) : width(w), height(h), cells(static_cast<std::size_t>(w) * h, fill) {}

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  T& at(int x, int y) { return cells[static_cast<std::size_t>(y) * width + x]; }
  const T& at(int x, int y) const { return cells[static_cast<std::size_t>(y) * width + x]; }
  // Clamped read: positions outside the grid read the nearest edge cell.
  const T& clamped(int x, int y) const {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return at(x, y);
  }
};

using GreyImage = Grid<uint8_t>;
using BinaryImage = Grid<uint8_t>;  // 0 or 1

}  // namespace vek
