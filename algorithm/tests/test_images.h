// Test images: the sample sets (when present) and generated images. Test-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::testing {

using Image = std::vector<uint8_t>;  // 77,824 bytes, top row first

// Image FINGER_IMPRESSION of a sample set, e.g. Sample("FVC2002_DB1_B", 101, 1); nullopt when absent.
std::optional<Image> Sample(const std::string& set, int finger, int impression);
bool SamplesPresent();
std::vector<std::string> SampleSets();

Image Uniform(uint8_t grey);
Image Noise(uint32_t seed);
Image Gradient();
// A synthetic print: concentric ridges of the given period around (cx, cy), dark on light, inside an
// ellipse, with a few deterministic breaks that make minutiae.
Image SyntheticPrint(int cx, int cy, float period, uint32_t seed);

}  // namespace vek::testing
