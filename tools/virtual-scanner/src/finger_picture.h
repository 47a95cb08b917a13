// Turns a 256 x 304 fingerprint image into the camera picture from which the scanner's image
// arithmetic (inverted red channel, 2:1 reduction, turn-over, 272 x 236 window at column 24 and
// row 4, bilinear resampling to 256 x 304) gives that image back. Pure functions; the streaming
// thread calls them when the shown image changes.
#pragma once

#include "images.h"

namespace vscan {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// Size of the window the scanner's arithmetic cuts out of the 320 x 240 reduced picture.
inline constexpr int kWindowWidth = 272;
inline constexpr int kWindowHeight = 236;

// The 272 x 236 window (top row first) whose bilinear resampling to 256 x 304 is as close as
// possible to `finger` after the resampler's truncation.
GreyImage WindowForFinger(const GreyImage& finger);

// The 640 x 480 camera picture (rows in frame-buffer order, the bottom row of the scene first) that
// carries `window`: picture pixel (x, y) holds the red value 255 - window(floor((x - 48) / 2),
// floor((471 - y) / 2)), coordinates clamped to the window, so every 2 x 2 block repeats one window
// pixel and the margins repeat the nearest edge.
GreyImage PictureFromWindow(const GreyImage& window);

inline GreyImage CameraPictureForFinger(const GreyImage& finger) {
  return PictureFromWindow(WindowForFinger(finger));
}

}  // namespace vscan
