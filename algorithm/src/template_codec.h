// The 512-byte template format: encoding, and decoding that validates everything (magic, version,
// checksum, counts, ranges, reserved bytes) before a byte is trusted. Layout, little-endian:
//   0   2  magic "VK" (0x56 0x4B)
//   2   1  format version: 2 one impression in the plate's 256 x 304 px frame, 3 merged from
//          several impressions in a 384 x 456 px frame (its cells half as large again)
//   3   1  minutia count, 0..62
//   4   4  CRC-32 (IEEE 802.3) of bytes 8..511
//   8   1  image quality 0..100
//   9   1  finger type: 0 dry, 1 normal, 2 wet
//  10   2  foreground area in 8 x 8 blocks (0..1216; format 3 0..2736)
//  12   1  format 3: impressions merged (1..5); format 2: reserved, 0
//  13   3  reserved, 0
//  16  38  coarse foreground: 16 x 19 cells of 16 x 16 px (format 3: 24 x 24), row-major, bit (i % 8)
//          of byte i / 8
//  54   2  reserved, 0
//  56 128  prefilter signature, 1024 bits, bit (i % 8) of byte i / 8
// 184 248  62 minutia slots of 4 bytes, a uint32 each: x bits 0-7, y bits 8-16, direction bits 17-24
//          (full turn in 256 steps, 0 along +x, 64 along +y = down), type bit 25 (0 ending,
//          1 bifurcation), reliability bits 26-31 (0..63). Unused slots are 0. Format 3: x bits 0-8
//          (0..383), y bits 9-17 (0..455), direction bits 18-25, type bit 26, reliability / 2 bits
//          27-31.
// 432  50  coarse orientation: 8 x 10 cells of 32 x 32 px (format 3: 48 x 48), row-major, 5 bits per
//          cell (cell i in bits 5i .. 5i+4 of the little-endian bit stream): 0 none, 1..16 = 1 + ridge
//          orientation in steps of 11.25 degrees (0 along +x, 8 along +y)
// 482  30  ridge period of the same cells, 3 bits each (cell i in bits 3i .. 3i+2): 0 (6.5 px) ..
//          7 (11.6 px); 0 where the cell has no orientation
// Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fingerprint_template.h"

namespace vek {

inline constexpr size_t kTemplateSize = 512;
inline constexpr int kTemplateMaxMinutiae = 62;
inline constexpr uint8_t kTemplateVersion = 2;        // one impression, the plate's frame
inline constexpr uint8_t kMergedTemplateVersion = 3;  // merged impressions, kMergedFrame
inline constexpr int kMaxMergedImpressions = 5;

uint32_t Crc32(const uint8_t* data, size_t size);

// Precondition: at most kTemplateMaxMinutiae minutiae with coordinates inside the template's frame;
// a wide-frame template has 1..kMaxMergedImpressions impressions.
std::array<uint8_t, kTemplateSize> EncodeTemplate(const FingerprintTemplate& t);

// Checks the header and the checksum only: the cheap gate before a template's signature is used.
bool TemplateHeaderValid(const uint8_t* bytes);

// The prefilter signature of a template whose header is valid.
std::array<uint64_t, kSignatureBits / 64> ReadSignature(const uint8_t* bytes);

// Full decode; false (and `out` unspecified) for any template not made by EncodeTemplate. Templates of
// format version 1 (up to 82 minutia slots running to byte 511, no orientation field) still decode,
// with an empty orientation field: the comparison then has the minutiae alone. Format 3 decodes into
// a wide-frame template.
bool DecodeTemplate(const uint8_t* bytes, FingerprintTemplate& out);

}  // namespace vek
