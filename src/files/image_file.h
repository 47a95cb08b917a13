// The fingerprint image file: an uncompressed 8-bit grey BMP of 256 x 304 pixels, always 78,902 bytes
// (a 1,078-byte header block, then the rows bottom-up). Portable stdio code; runs on the caller's thread
// and keeps no state between calls.
#pragma once

#include <array>
#include <cstdint>

namespace quenfel {

constexpr int32_t kImageFileHeaderBytes = 14 + 40 + 256 * 4;  // file header, info header, grey palette
constexpr int32_t kImageFileRowBytes = 256;
constexpr int32_t kImageFileRows = 304;
constexpr int32_t kImageFilePixelBytes = kImageFileRowBytes * kImageFileRows;      // 77,824
constexpr int32_t kImageFileBytes = kImageFileHeaderBytes + kImageFilePixelBytes;  // 78,902

// The header block as written: "BM", bfSize 0, pixel offset 1,078, 256 x 304 x 8 bits bottom-up,
// biSizeImage 0, and a linear grey palette.
std::array<uint8_t, kImageFileHeaderBytes> ImageFileHeader();

// Writes `image` (77,824 bytes, top row first) to `path`, replacing any existing file as a whole
// (safe_save.h): 1 when the whole file was written, 0 when the file cannot be opened or a write
// fails, in which case a file that was there keeps its content. Null arguments give 0.
int32_t SaveFingerImageFile(const uint8_t* image, const char* path);

// Reads the 304 rows that end the file at `path` into `image`, bottom-up: row r is the 256 bytes that
// lie 256 x (r + 1) bytes before the end of the file; the header is not looked at. 1 when the file was
// opened, 0 when not (the image is then untouched). In a file shorter than 77,824 bytes, the bytes of a
// row that would lie before the start of the file are left as they were in `image`; whatever the file
// does hold lands where the rule above puts it. Null arguments give 0.
int32_t LoadFingerImageFile(const char* path, uint8_t* image);

}  // namespace quenfel
