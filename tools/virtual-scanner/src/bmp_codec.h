// Reading and writing the two BMP kinds the virtual scanner deals with: uncompressed 24-bit colour
// files (FrameFile) and 8-bit 256 x 304 fingerprint image files (FingerFile). Pure functions on byte
// buffers; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "images.h"

namespace vscan {

inline constexpr int kFingerWidth = 256;
inline constexpr int kFingerHeight = 304;

// A 24-bit uncompressed BMP; rows come back in the order the file stores them (bottom-up files:
// bottom row first; top-down files: top row first), padding removed. On failure `error` says why.
std::optional<BgrImage> DecodeBgrBmp(std::span<const uint8_t> file, std::string* error);

// An 8-bit uncompressed 256 x 304 BMP; the image comes back top row first. Pixel values are the
// stored palette indices, which a fingerprint image file keeps equal to the grey levels.
std::optional<GreyImage> DecodeFingerBmp(std::span<const uint8_t> file, std::string* error);

// A bottom-up 24-bit BMP whose stored rows are `image`'s rows in order (row 0 stored first).
std::vector<uint8_t> EncodeBgrBmp(const BgrImage& image);

// A fingerprint image file: 8-bit, linear grey palette, bottom-up rows, `image` given top row first.
std::vector<uint8_t> EncodeFingerBmp(const GreyImage& image);

}  // namespace vscan
