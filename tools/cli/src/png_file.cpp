// PNG files through stb_image_write (see png_file.h). Main thread.
#include "png_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO  // the file is written here, from memory, so that a failure removes it
#include "stb_image_write.h"

namespace quenfel::cli {
namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool WritePng(const std::filesystem::path& path, int width, int height, int channels, const uint8_t* pixels,
              std::string& problem) {
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, width, height, channels, pixels, width * channels) == 0) {
    problem = "cannot be encoded as PNG";
    return false;
  }
  problem = "cannot be written";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;  // not opened: nothing was made (and what is there, say a folder, stays)
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  if (out) return true;
  // Opened but not written whole (a full disk): the broken file goes.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return false;
}

bool HasPngExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png";
}

}  // namespace quenfel::cli
