// Stage: thinning of the binary ridge map to one-pixel-wide skeleton lines (Zhang-Suen, then removal
// of the remaining simple pixels, which leaves 8-connected lines one pixel thin). The outermost image
// rows and columns are cleared so that every pixel has eight neighbours. Pure, any thread.
#pragma once

#include "grid.h"

namespace vek {

BinaryImage ThinRidges(const BinaryImage& ridges);

// Neighbour bits of (x, y), clockwise from north: bit 0 N, 1 NE, 2 E, 3 SE, 4 S, 5 SW, 6 W, 7 NW.
// (x, y) must not lie on the image edge.
inline int NeighbourBits(const BinaryImage& img, int x, int y) {
  const uint8_t* row = &img.cells[static_cast<size_t>(y) * img.width + x];
  const int w = img.width;
  return (row[-w] ? 1 : 0) | (row[-w + 1] ? 2 : 0) | (row[1] ? 4 : 0) | (row[w + 1] ? 8 : 0) |
         (row[w] ? 16 : 0) | (row[w - 1] ? 32 : 0) | (row[-1] ? 64 : 0) | (row[-w - 1] ? 128 : 0);
}

// Number of 0 -> 1 transitions around the eight neighbours: 1 at a line end, 2 on a line, 3 at a fork.
int Transitions(int bits);
int NeighbourCount(int bits);
// Branches leaving a pixel of an 8-thin line: 1 at a line end, 2 on a line, 3 or more at a fork.
int Branches(int bits);

// Offsets of neighbour bit k.
inline constexpr int kNeighbourDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int kNeighbourDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

}  // namespace vek
