// PNG files through stb_image_write: an 8-bit grey or RGB picture, encoded in memory and then written
// in one go, so that a failed write leaves no file behind. Portable; main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quenfel::cli {

// `pixels`: `height` rows of `width` x `channels` bytes (1 grey, 3 RGB), top row first. False with
// `problem` set when the picture cannot be encoded or the file cannot be written (nothing is then
// left at `path`).
bool WritePng(const std::filesystem::path& path, int width, int height, int channels, const uint8_t* pixels,
              std::string& problem);

// True when `path` names a PNG file by its extension (".png", any case).
bool HasPngExtension(const std::filesystem::path& path);

}  // namespace quenfel::cli
