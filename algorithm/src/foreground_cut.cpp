// Background cutting in memory and in the driver's image file format. Caller's thread.
#include "foreground_cut.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image_analysis.h"

namespace vek {
namespace {

constexpr long kHeaderSize = 1078;
constexpr long kFileSize = kHeaderSize + kImagePixels;

// Built byte by byte, so unaligned offsets such as 10 work and host byte order doesn't matter.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The header fields the pixel layout depends on: anything else would be misread.
bool HeaderMatches(const uint8_t* h) {
  // A top-down bitmap stores a negative height, so it fails the height test and the row flip below
  // holds.
  return h[0] == 'B' && h[1] == 'M' && Read32(h + 10) == kHeaderSize && Read32(h + 14) == 40 &&
         Read32(h + 18) == kImageWidth && Read32(h + 22) == kImageHeight && h[26] == 1 && h[27] == 0 &&
         h[28] == 8 && h[29] == 0 && Read32(h + 30) == 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int CutBackground(GreyImage& image, const Parameters& p) {
  // The mask is complete before any pixel is painted, so the white cannot influence it.
  const ImageAnalysis a = AnalyseImage(image, p);
  if (a.foregroundBlocks == 0) return 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // A pixel whose block index runs past the mask takes the nearest edge block's value.
      if (!a.mask.clamped(x / p.blockSize, y / p.blockSize)) image.at(x, y) = 255;
    }
  }
  // Counts whole blocks, not painted pixels: 10 blocks of size 16 would give 2560.
  return a.foregroundBlocks * p.blockSize * p.blockSize;
}

int CutBackgroundInFile(const char* path, const Parameters& p) {
  if (path == nullptr) return 0;
  File f(std::fopen(path, "r+b"));
  if (!f) return 0;
  // The spare byte exposes longer files: they read 78,903 bytes and fail the exact size test.
  std::vector<uint8_t> bytes(kFileSize + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
  if (got != static_cast<size_t>(kFileSize) || !HeaderMatches(bytes.data())) return 0;
  // Rows are stored bottom-up: file row k is image row 303 - k.
  GreyImage image(kImageWidth, kImageHeight);
  for (int r = 0; r < kImageHeight; ++r) {
    std::memcpy(&image.cells[static_cast<size_t>(r) * kImageWidth],
                &bytes[kHeaderSize + static_cast<size_t>(kImageHeight - 1 - r) * kImageWidth], kImageWidth);
  }
  const int area = CutBackground(image, p);
  if (area == 0) return 0;
  for (int r = 0; r < kImageHeight; ++r) {
    std::memcpy(&bytes[kHeaderSize + static_cast<size_t>(kImageHeight - 1 - r) * kImageWidth],
                &image.cells[static_cast<size_t>(r) * kImageWidth], kImageWidth);
  }
  // C requires a reposition between reading and writing one stream; starting past the header
  // leaves it untouched.
  if (std::fseek(f.get(), kHeaderSize, SEEK_SET) != 0) return 0;
  if (std::fwrite(&bytes[kHeaderSize], 1, kImagePixels, f.get()) != static_cast<size_t>(kImagePixels)) return 0;
  // fwrite may only have buffered the data; flushing here catches an error that FileCloser would
  // drop.
  if (std::fflush(f.get()) != 0) return 0;
  return area;
}

}  // namespace vek
