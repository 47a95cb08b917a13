// Reading the plate-sized fingerprint BMPs that tools and tests load (the sample sets' images): 256 x
// 304, 8-bit, bottom-up rows that end the file. Only the pixel rows are taken, as the driver takes
// them from its image files; the header is not examined. Portable; caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quenfel::support {

inline constexpr size_t kFingerWidth = 256;
inline constexpr size_t kFingerHeight = 304;
inline constexpr size_t kFingerImageBytes = kFingerWidth * kFingerHeight;  // 77,824

// The image in a BMP file's bytes, top row first: the last 256 x 304 bytes, read as bottom-up rows.
// False, with `image` untouched, when there are fewer bytes than that.
inline bool FingerImageFromBmp(const std::vector<uint8_t>& file, std::vector<uint8_t>& image) {
  if (file.size() < kFingerImageBytes) return false;
  image.assign(kFingerImageBytes, 0);
  for (size_t row = 0; row < kFingerHeight; ++row)
    std::memcpy(&image[row * kFingerWidth], &file[file.size() - (row + 1) * kFingerWidth], kFingerWidth);
  return true;
}

// The same from a file; false also when it cannot be read.
inline bool LoadFingerBmp(const std::string& path, std::vector<uint8_t>& image) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FingerImageFromBmp(file, image);
}

}  // namespace quenfel::support
