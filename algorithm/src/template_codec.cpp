// The 512-byte template codec. Pure functions, any thread.
#include "template_codec.h"

#include <cstring>

namespace vek {
namespace {

constexpr uint8_t kMagic0 = 0x56, kMagic1 = 0x4B;
constexpr size_t kCrcOffset = 4, kCrcStart = 8;
constexpr size_t kImpressionsOffset = 12;  // format 3: impressions merged; else reserved (0)
constexpr size_t kMaskOffset = 16, kSignatureOffset = 56, kMinutiaeOffset = 184;
constexpr size_t kOrientationOffset = kMinutiaeOffset + 4 * kTemplateMaxMinutiae;  // 432
constexpr int kOrientationBits = 5, kPeriodBits = 3;
constexpr size_t kOrientationBytes = (kOrientationCells * kOrientationBits + 7) / 8;  // 50
constexpr size_t kPeriodOffset = kOrientationOffset + kOrientationBytes;              // 482
constexpr size_t kPeriodBytes = (kOrientationCells * kPeriodBits + 7) / 8;            // 30
constexpr size_t kTailOffset = kPeriodOffset + kPeriodBytes;                          // 512
static_assert(kTailOffset <= kTemplateSize);
static_assert(kOrientationLevels < (1 << kOrientationBits) && kPeriodLevels <= (1 << kPeriodBits));

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Slicing by four: table k advances the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeSlicedTables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  t[0] = MakeCrcTable();
  for (int k = 1; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr std::array<std::array<uint32_t, 256>, 4> kCrcSliced = MakeSlicedTables();

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fields of `bits` bits per orientation cell, cell i in bits bits*i .. bits*i + bits-1 of the bytes
// read as one little-endian bit stream.
void StoreCells(uint8_t* p, const std::array<uint8_t, kOrientationCells>& cells, int bits) {
  for (int i = 0; i < kOrientationCells; ++i) {
    const int bit = bits * i;
    const uint32_t v = static_cast<uint32_t>(cells[i] & ((1 << bits) - 1)) << (bit % 8);
    p[bit / 8] = static_cast<uint8_t>(p[bit / 8] | v);
    if (bit % 8 + bits > 8) p[bit / 8 + 1] = static_cast<uint8_t>(p[bit / 8 + 1] | v >> 8);
  }
}

void LoadCells(const uint8_t* p, std::array<uint8_t, kOrientationCells>& cells, int bits) {
  for (int i = 0; i < kOrientationCells; ++i) {
    const int bit = bits * i;
    const uint32_t pair = p[bit / 8] | (bit % 8 + bits > 8 ? p[bit / 8 + 1] << 8 : 0);
    cells[i] = static_cast<uint8_t>((pair >> (bit % 8)) & ((1 << bits) - 1));
  }
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    c ^= static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
         static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    c = kCrcSliced[3][c & 0xFF] ^ kCrcSliced[2][(c >> 8) & 0xFF] ^ kCrcSliced[1][(c >> 16) & 0xFF] ^
        kCrcSliced[0][c >> 24];
  }
  for (; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// One minutia slot. The plate's frame (format 2): x bits 0-7, y bits 8-16, direction bits 17-24,
// type bit 25, reliability bits 26-31. The merged frame (format 3) needs a ninth bit for x, so its
// reliability keeps five bits (the reliability halved; even values decode exactly): x bits 0-8,
// y bits 9-17, direction bits 18-25, type bit 26, reliability / 2 bits 27-31.
uint32_t PackSlot(const Minutia& m, bool wide) {
  if (!wide) {
    return static_cast<uint32_t>(m.x & 0xFF) | static_cast<uint32_t>(m.y & 0x1FF) << 8 |
           static_cast<uint32_t>(m.direction) << 17 | static_cast<uint32_t>(m.type) << 25 |
           static_cast<uint32_t>(m.reliability & 0x3F) << 26;
  }
  return static_cast<uint32_t>(m.x & 0x1FF) | static_cast<uint32_t>(m.y & 0x1FF) << 9 |
         static_cast<uint32_t>(m.direction) << 18 | static_cast<uint32_t>(m.type) << 26 |
         static_cast<uint32_t>((m.reliability >> 1) & 0x1F) << 27;
}

Minutia UnpackSlot(uint32_t v, bool wide) {
  Minutia m;
  if (!wide) {
    m.x = static_cast<int16_t>(v & 0xFF);
    m.y = static_cast<int16_t>((v >> 8) & 0x1FF);
    m.direction = static_cast<uint8_t>(v >> 17);
    m.type = static_cast<MinutiaType>((v >> 25) & 1);
    m.reliability = static_cast<uint8_t>(v >> 26);
  } else {
    m.x = static_cast<int16_t>(v & 0x1FF);
    m.y = static_cast<int16_t>((v >> 9) & 0x1FF);
    m.direction = static_cast<uint8_t>(v >> 18);
    m.type = static_cast<MinutiaType>((v >> 26) & 1);
    m.reliability = static_cast<uint8_t>((v >> 27) << 1);
  }
  return m;
}

}  // namespace

std::array<uint8_t, kTemplateSize> EncodeTemplate(const FingerprintTemplate& t) {
  std::array<uint8_t, kTemplateSize> b{};
  const size_t count = t.minutiae.size() < kTemplateMaxMinutiae ? t.minutiae.size() : kTemplateMaxMinutiae;
  b[0] = kMagic0;
  b[1] = kMagic1;
  b[2] = t.wideFrame ? kMergedTemplateVersion : kTemplateVersion;
  b[3] = static_cast<uint8_t>(count);
  b[8] = t.quality;
  b[9] = t.fingerType;
  b[10] = static_cast<uint8_t>(t.areaBlocks);
  b[11] = static_cast<uint8_t>(t.areaBlocks >> 8);
  if (t.wideFrame) b[kImpressionsOffset] = t.impressions;
  std::memcpy(&b[kMaskOffset], t.coarseMask.data(), t.coarseMask.size());
  for (int i = 0; i < kSignatureBits / 8; ++i)
    b[kSignatureOffset + i] = static_cast<uint8_t>(t.signature[i / 8] >> (8 * (i % 8)));
  for (size_t i = 0; i < count; ++i)
    Store32(&b[kMinutiaeOffset + 4 * i], PackSlot(t.minutiae[i], t.wideFrame));
  StoreCells(&b[kOrientationOffset], t.orientation, kOrientationBits);
  StoreCells(&b[kPeriodOffset], t.period, kPeriodBits);
  Store32(&b[kCrcOffset], Crc32(&b[kCrcStart], kTemplateSize - kCrcStart));
  return b;
}

namespace {

// Templates of format version 1 (made before the orientation field existed) keep up to 82 minutiae
// in slots running to the end; they still load, with no orientation field.
constexpr uint8_t kFirstVersion = 1;
constexpr int kFirstVersionMaxMinutiae = 82;

int MaxMinutiaeOf(uint8_t version) {
  if (version == kTemplateVersion || version == kMergedTemplateVersion) return kTemplateMaxMinutiae;
  return version == kFirstVersion ? kFirstVersionMaxMinutiae : -1;
}

}  // namespace

bool TemplateHeaderValid(const uint8_t* b) {
  return b[0] == kMagic0 && b[1] == kMagic1 && b[3] <= MaxMinutiaeOf(b[2]) &&
         Load32(&b[kCrcOffset]) == Crc32(&b[kCrcStart], kTemplateSize - kCrcStart);
}

std::array<uint64_t, kSignatureBits / 64> ReadSignature(const uint8_t* b) {
  std::array<uint64_t, kSignatureBits / 64> s{};
  for (int i = 0; i < kSignatureBits / 64; ++i) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= static_cast<uint64_t>(b[kSignatureOffset + 8 * i + k]) << (8 * k);
    s[i] = w;
  }
  return s;
}

bool DecodeTemplate(const uint8_t* b, FingerprintTemplate& out) {
  if (!TemplateHeaderValid(b)) return false;
  const int count = b[3];
  const uint16_t area = static_cast<uint16_t>(b[10] | b[11] << 8);
  const bool first = b[2] == kFirstVersion;
  const bool wide = b[2] == kMergedTemplateVersion;
  const TemplateFrame& frame = wide ? kMergedFrame : kPlateFrame;
  const int maxArea = (frame.width / 8) * (frame.height / 8);
  const size_t slotsEnd = first ? kTemplateSize : kOrientationOffset;
  // Format 3 keeps the number of impressions merged in the first reserved byte.
  const size_t reservedStart = wide ? kImpressionsOffset + 1 : kImpressionsOffset;
  if (wide && (b[kImpressionsOffset] < 1 || b[kImpressionsOffset] > kMaxMergedImpressions)) return false;
  if (b[8] > 100 || b[9] > 2 || area > maxArea || !AllZero(&b[reservedStart], 16 - reservedStart) ||
      !AllZero(&b[54], 2) ||
      !AllZero(&b[kMinutiaeOffset + 4 * count], slotsEnd - kMinutiaeOffset - 4 * count) ||
      !AllZero(&b[kTailOffset], kTemplateSize - kTailOffset)) {
    return false;
  }
  out.orientation.fill(0);
  out.period.fill(0);
  if (!first) {
    LoadCells(&b[kOrientationOffset], out.orientation, kOrientationBits);
    LoadCells(&b[kPeriodOffset], out.period, kPeriodBits);
  }
  for (int i = 0; i < kOrientationCells; ++i) {
    if (out.orientation[i] > kOrientationLevels || out.period[i] >= kPeriodLevels) return false;
    if (out.orientation[i] == 0 && out.period[i] != 0) return false;
  }
  out.quality = b[8];
  out.fingerType = b[9];
  out.areaBlocks = area;
  out.wideFrame = wide;
  out.impressions = wide ? b[kImpressionsOffset] : 1;
  std::memcpy(out.coarseMask.data(), &b[kMaskOffset], out.coarseMask.size());
  out.signature = ReadSignature(b);
  out.minutiae.resize(count);
  for (int i = 0; i < count; ++i) {
    const Minutia m = UnpackSlot(Load32(&b[kMinutiaeOffset + 4 * i]), wide);
    if (m.x >= frame.width || m.y >= frame.height) return false;
    out.minutiae[i] = m;
  }
  return true;
}

}  // namespace vek
