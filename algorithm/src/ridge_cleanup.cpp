// Stage: small holes filled and small islands removed, by 4-connected labelling. Pure, any thread.
#include "ridge_cleanup.h"

#include <vector>

namespace vek {
namespace {

// Flips every 4-connected component of `value` smaller than minPixels that lies inside the foreground.
void FlipSmallComponents(BinaryImage& img, const BinaryImage& fg, uint8_t value, int minPixels) {
  const int w = img.width, h = img.height;
  std::vector<uint8_t> seen(img.cells.size(), 0);
  std::vector<int> piece, stack;
  for (int start = 0; start < w * h; ++start) {
    if (img.cells[start] != value || seen[start] || !fg.cells[start]) continue;
    piece.clear();
    stack.assign(1, start);
    seen[start] = 1;
    bool big = false;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      if (!big) piece.push_back(c);
      big = big || static_cast<int>(piece.size()) >= minPixels;
      const int cx = c % w, cy = c / w;
      const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
        const int n = ny[k] * w + nx[k];
        if (img.cells[n] != value || seen[n]) continue;
        seen[n] = 1;
        // A component reaching outside the foreground is not a hole or island of the print.
        if (!fg.cells[n]) big = true;
        stack.push_back(n);
      }
    }
    if (!big) {
      for (int c : piece) img.cells[c] = static_cast<uint8_t>(1 - value);
    }
  }
}

}  // namespace

BinaryImage CleanRidges(const BinaryImage& ridges, const BinaryImage& foreground, const Parameters& p) {
  BinaryImage img = ridges;
  FlipSmallComponents(img, foreground, 0, p.minHolePixels);
  FlipSmallComponents(img, foreground, 1, p.minIslandPixels);
  return img;
}

}  // namespace vek
