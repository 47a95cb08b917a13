// Test images: the sample sets (when present), generated images and drawn skeleton lines. Test-only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grid.h"

namespace vek::testing {

using Image = std::vector<uint8_t>;  // 77,824 bytes, top row first

// Image FINGER_IMPRESSION of a sample set, e.g. Sample("FVC2002_DB1_B", 101, 1); nullopt when absent.
std::optional<Image> Sample(const std::string& set, int finger, int impression);
// The template GenChar makes of that image; nullopt when the image is absent or gives none.
std::optional<std::array<uint8_t, 512>> SampleTemplate(const std::string& set, int finger, int impression);
// Whether the folder of sample set `set` (a name of the sample-set list) is there.
bool SamplesPresent(const std::string& set);
// The sets of the sample-set list whose folder is there, in the list's order.
std::vector<std::string> SampleSets();

Image Uniform(uint8_t grey);
Image Noise(uint32_t seed);
Image Gradient();
// A synthetic print: concentric ridges of the given period around (cx, cy), dark on light, inside an
// ellipse, with a few deterministic breaks that make minutiae.
Image SyntheticPrint(int cx, int cy, float period, uint32_t seed);
// Straight ridges running at `orientation` (a half-turn byte as the orientation field gives it: 0
// along the rows, 64 at 45 degrees towards the lower right), `period` px apart, dark on light.
Image StraightRidges(int orientation, float period);

// Sets the pixels from (x0, y0) to (x1, y1), a horizontal, vertical or diagonal segment: segments
// joined end to end make one-pixel-thin skeleton lines.
void DrawSegment(BinaryImage& img, int x0, int y0, int x1, int y1);

}  // namespace vek::testing
