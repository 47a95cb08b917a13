// The fingerprint image file (8-bit grey BMP, 256 x 304, bottom-up rows). Caller's thread.
#include "files/image_file.h"

#include <cstdio>
#include <cstring>

#include "files/safe_save.h"
#include "files/stdio_file.h"

namespace quenfel {
namespace {

void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The whole file: header block, then the rows bottom-up. The file holds the bottom row first, so
// writing rows 303 down to 0 in sequence fills it in order.
bool WriteImageFile(std::FILE* file, const void* content) {
  const auto* image = static_cast<const uint8_t*>(content);
  const auto header = ImageFileHeader();
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  for (int32_t r = kImageFileRows - 1; r >= 0; --r) {
    if (std::fwrite(image + r * kImageFileRowBytes, 1, kImageFileRowBytes, file) !=
        static_cast<size_t>(kImageFileRowBytes))
      return false;
  }
  return true;
}

}  // namespace

std::array<uint8_t, kImageFileHeaderBytes> ImageFileHeader() {
  std::array<uint8_t, kImageFileHeaderBytes> header{};
  uint8_t* h = header.data();
  h[0] = 'B';
  h[1] = 'M';
  // bfSize (offset 2) stays 0: readers of this format take the size from the pixel offset and geometry.
  PutLe32(h + 10, kImageFileHeaderBytes);  // bfOffBits
  PutLe32(h + 14, 40);                     // biSize
  PutLe32(h + 18, kImageFileRowBytes);     // biWidth
  PutLe32(h + 22, kImageFileRows);         // biHeight, positive: bottom-up
  PutLe16(h + 26, 1);                      // biPlanes
  PutLe16(h + 28, 8);                      // biBitCount
  // biCompression (BI_RGB), biSizeImage, resolutions and colour counts stay 0.
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = h + 54 + 4 * i;
    entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);  // blue, green, red; reserved stays 0
  }
  return header;
}

int32_t SaveFingerImageFile(const uint8_t* image, const char* path) {
  if (image == nullptr || path == nullptr) return 0;
  return SaveWholeFile(path, WriteImageFile, image);
}

int32_t LoadFingerImageFile(const char* path, uint8_t* image) {
  if (path == nullptr || image == nullptr) return 0;
  StdioFile file(OpenWholeFileForReading(path));
  if (!file) return 0;
  // The size decides which rows the file reaches; a size that ftell cannot give (beyond its range)
  // is longer than the pixel block, and every row is then positioned from the end.
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  const bool wholeBlock = size < 0 || size >= kImageFilePixelBytes;
  for (int32_t r = 0; r < kImageFileRows; ++r) {
    uint8_t* row = image + r * kImageFileRowBytes;
    const long back = static_cast<long>(kImageFileRowBytes) * (r + 1);  // row start, before the end
    if (wholeBlock) {
      if (std::fseek(file.get(), -back, SEEK_END) != 0) break;
      if (std::fread(row, 1, kImageFileRowBytes, file.get()) != static_cast<size_t>(kImageFileRowBytes))
        break;
      continue;
    }
    const long start = size - back;  // may be negative: that part of the row lies before the file
    const long skipped = start < 0 ? -start : 0;
    if (skipped >= kImageFileRowBytes) break;  // this row and all above it lie before the file
    if (std::fseek(file.get(), start + skipped, SEEK_SET) != 0) break;
    const size_t wanted = static_cast<size_t>(kImageFileRowBytes - skipped);
    if (std::fread(row + skipped, 1, wanted, file.get()) != wanted) break;
  }
  return 1;
}

}  // namespace quenfel
