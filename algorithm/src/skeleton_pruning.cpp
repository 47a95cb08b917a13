// Stage: skeleton islands and spurs removed. Pure, any thread.
#include "skeleton_pruning.h"

#include <vector>

#include "thinning.h"

namespace vek {
namespace {

// Flood fill over 8 neighbours, since skeleton lines may run diagonally. The pixels are collected
// first because the size is known only at the end; a piece of exactly `minPixels` stays.
void EraseSmallPieces(BinaryImage& img, int minPixels) {
  const int w = img.width, h = img.height;
  std::vector<uint8_t> seen(img.cells.size(), 0);
  std::vector<int> piece, stack;
  for (int start = 0; start < w * h; ++start) {
    if (!img.cells[start] || seen[start]) continue;
    piece.clear();
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      piece.push_back(c);
      const int cx = c % w, cy = c / w;
      for (int k = 0; k < 8; ++k) {
        const int x = cx + kNeighbourDx[k], y = cy + kNeighbourDy[k];
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const int n = y * w + x;
        if (img.cells[n] && !seen[n]) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
    if (static_cast<int>(piece.size()) < minPixels) {
      for (int c : piece) img.cells[c] = 0;
    }
  }
}

// Erases line ends that meet a fork within maxLength pixels; returns whether anything changed.
bool EraseSpurs(BinaryImage& img, int maxLength) {
  const int w = img.width, h = img.height;
  std::vector<int> path;
  bool changed = false;
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      if (!img.at(x, y) || Branches(NeighbourBits(img, x, y)) != 1) continue;
      path.assign(1, y * w + x);
      // Far enough outside the image that the test for going back rejects nothing on the first
      // step.
      int px = -10, py = -10, cx = x, cy = y;
      bool spur = false;
      // The path includes the line end. With `maxLength` 3, a fork right after the third pixel
      // still makes a spur; a fourth pixel ends the walk and the line stays.
      while (static_cast<int>(path.size()) <= maxLength) {
        const int bits = NeighbourBits(img, cx, cy);
        int nx = -1, ny = -1;
        for (int k = 0; k < 8; ++k) {
          if (!(bits & (1 << k))) continue;
          const int qx = cx + kNeighbourDx[k], qy = cy + kNeighbourDy[k];
          const int dx = qx - px, dy = qy - py;
          // Also skips pixels beside the previous one: coming from (4,5) to (5,5), (5,4) is passed
          // over and (6,4) accepted.
          if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) continue;  // back towards where we came from
          nx = qx;
          ny = qy;
          if ((k & 1) == 0) break;  // prefer 4-neighbours
        }
        // Also taken when no onward pixel was found and `nx` is still -1.
        if (nx < 1 || ny < 1 || nx >= w - 1 || ny >= h - 1) break;
        if (Branches(NeighbourBits(img, nx, ny)) >= 3) {
          spur = true;
          break;
        }
        if (Branches(NeighbourBits(img, nx, ny)) == 1) break;  // an island: left to EraseSmallPieces
        px = cx;
        py = cy;
        cx = nx;
        cy = ny;
        path.push_back(cy * w + cx);
      }
      if (spur) {
        // The fork pixel was never added to the path, so the ridge it lies on stays connected.
        for (int c : path) img.cells[c] = 0;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

BinaryImage PruneSkeleton(const BinaryImage& skeleton, const Parameters& p) {
  BinaryImage img = skeleton;
  EraseSmallPieces(img, p.shortRidgeLength);
  // The work happens in the loop condition. A second round runs only if the first erased
  // something, as that can turn a former fork into part of a new spur.
  for (int round = 0; round < 2 && EraseSpurs(img, p.spurLength); ++round) {
  }
  // Repeated because losing spurs can bring a piece below the minimum size.
  EraseSmallPieces(img, p.shortRidgeLength);
  return img;
}

}  // namespace vek
