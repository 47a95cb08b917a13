// Standard finger minutiae records: the general header, the finger view and the minutia encoding of
// ISO/IEC 19794-2:2005 and ANSI/INCITS 378-2004, and the way from a record's view to a template.
// Pure functions, any thread.
#include "standard_records.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "edge_table.h"
#include "grid.h"
#include "prefilter.h"
#include "template_codec.h"

namespace vek {
namespace {

constexpr uint8_t kFormatIdentifier[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr uint8_t kTypeEnding = 1, kTypeBifurcation = 2, kTypeReserved = 3;  // 0 is "other"
constexpr uint16_t kCoordinateMask = 0x3FFF;  // 14 bits; the top 2 carry the type (x) or are reserved (y)
constexpr int kAnsiAngleSteps = 180;          // 2-degree units over the full turn
constexpr int kMaxQuality = 100;

// Appends big-endian fields.
class ByteWriter {
 public:
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Bytes(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads big-endian fields from [0, end); every read is checked, a failed one reads nothing.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, size_t end) : bytes_(bytes), end_(end) {}
  bool Has(size_t n) const { return n <= end_ - at_; }
  bool U8(uint32_t& v) {
    if (!Has(1)) return false;
    v = bytes_[at_++];
    return true;
  }
  bool U16(uint32_t& v) {
    if (!Has(2)) return false;
    v = static_cast<uint32_t>(bytes_[at_]) << 8 | bytes_[at_ + 1];
    at_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    uint32_t hi = 0, lo = 0;
    if (!Has(4)) return false;
    U16(hi);
    U16(lo);
    v = hi << 16 | lo;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    at_ += n;
    return true;
  }
  size_t At() const { return at_; }

 private:
  const uint8_t* bytes_;
  size_t end_;
  size_t at_ = 0;
};

// --- Minutia encoding ---------------------------------------------------------------------------

// The template's direction is a byte over the full turn, clockwise on the image (0 along +x, 64 down),
// an ending pointing out of its ridge and a bifurcation towards its stem. The standards measure
// counter-clockwise from +x, an ending pointing into its ridge and a bifurcation between its
// branches: the opposite way round for both kinds. In the ISO unit (360 / 256 degrees) the two are one
// to one.
uint8_t IsoAngleOf(uint8_t direction) { return static_cast<uint8_t>(128 - direction); }
uint8_t DirectionOfIsoAngle(uint8_t angle) { return static_cast<uint8_t>(128 - angle); }

// ISO unit to the nearest 2-degree step and back: 1.40625 / 2 = 45 / 64.
uint8_t AnsiAngleOfIso(uint8_t iso) { return static_cast<uint8_t>((iso * 90 + 64) / 128 % kAnsiAngleSteps); }
uint8_t IsoAngleOfAnsi(uint8_t ansi) { return static_cast<uint8_t>((ansi * 128 + 45) / 90 % 256); }

// Reliability 0..63 onto quality 1..100 (0 is "not reported") and back, each rounded: 99 / 63 > 1,
// so the way back finds every reliability again.
uint8_t QualityOfReliability(uint8_t r) { return static_cast<uint8_t>(1 + (2 * r * 99 + 63) / 126); }
uint8_t ReliabilityOfQuality(uint8_t q) {
  return q == 0 ? kUnreportedReliability : static_cast<uint8_t>((2 * (q - 1) * 63 + 99) / 198);
}

void WriteMinutia(const RecordMinutia& m, ByteWriter& out) {
  out.U16(static_cast<uint32_t>(m.type) << 14 | (m.x & kCoordinateMask));
  out.U16(m.y & kCoordinateMask);
  out.U8(m.angle);
  out.U8(m.quality);
}

// False for a minutia no record may hold (the reserved type, reserved bits, ranges); `in` must have
// 6 bytes left.
bool ReadMinutia(ByteReader& in, RecordFormat format, RecordMinutia& m) {
  uint32_t xWord = 0, yWord = 0, angle = 0, quality = 0;
  in.U16(xWord);
  in.U16(yWord);
  in.U8(angle);
  in.U8(quality);
  m.type = static_cast<uint8_t>(xWord >> 14);
  m.x = static_cast<uint16_t>(xWord & kCoordinateMask);
  m.y = static_cast<uint16_t>(yWord & kCoordinateMask);
  m.angle = static_cast<uint8_t>(angle);
  m.quality = static_cast<uint8_t>(quality);
  if (m.type == kTypeReserved || (yWord & ~static_cast<uint32_t>(kCoordinateMask)) != 0) return false;
  if (format == RecordFormat::kAnsi && angle >= kAnsiAngleSteps) return false;
  return quality <= kMaxQuality;
}

// --- Record header ------------------------------------------------------------------------------

void WriteRecordHeader(RecordFormat format, const RecordHeader& h, size_t recordLength, ByteWriter& out) {
  out.Bytes(kFormatIdentifier, sizeof kFormatIdentifier);
  if (format == RecordFormat::kIso) {
    out.U32(static_cast<uint32_t>(recordLength));
  } else {
    out.U16(static_cast<uint32_t>(recordLength));  // records written here stay below 65,536 bytes
    out.U32(0);                                    // CBEFF product identifier (owner, type): not reported
  }
  out.U16(0);  // capture equipment: compliance 0, equipment ID 0 (not reported)
  out.U16(h.width);
  out.U16(h.height);
  out.U16(h.resolutionX);
  out.U16(h.resolutionY);
  out.U8(h.views);
  out.U8(0);  // reserved
}

// Reads the general header up to the first view; `recordLength` is the length field's value, which
// the caller checks against the contents.
RecordStatus ReadRecordHeader(ByteReader& in, RecordFormat format, size_t size, RecordHeader& h,
                              size_t& recordLength) {
  const size_t minimum = format == RecordFormat::kIso ? kIsoHeaderSize : kAnsiHeaderSize;
  if (size < sizeof kFormatIdentifier) return RecordStatus::kTruncated;
  uint32_t id = 0, version = 0;
  in.U32(id);
  in.U32(version);
  if (id != 0x464D5200u || version != 0x20323000u) return RecordStatus::kNotARecord;
  uint32_t length = 0;
  size_t headerSize = minimum;
  if (format == RecordFormat::kIso) {
    if (!in.U32(length)) return RecordStatus::kTruncated;
  } else {
    if (!in.U16(length)) return RecordStatus::kTruncated;
    if (length == 0) {  // the 6-byte form: 0, then the length in 4 bytes
      if (!in.U32(length)) return RecordStatus::kTruncated;
      headerSize = kAnsiLongHeaderSize;
    }
  }
  if (length < headerSize) return RecordStatus::kBadLength;
  if (length > size) return RecordStatus::kTruncated;
  recordLength = length;
  uint32_t width = 0, height = 0, rx = 0, ry = 0, views = 0;
  // The rest of the header lies within the record length (checked above).
  in.Skip(format == RecordFormat::kAnsi ? 6 : 2);  // [CBEFF product identifier,] capture equipment
  in.U16(width);
  in.U16(height);
  in.U16(rx);
  in.U16(ry);
  in.U8(views);
  in.Skip(1);
  if (width == 0 || height == 0 || rx == 0 || ry == 0 || views == 0) return RecordStatus::kBadHeader;
  h = {static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint16_t>(rx),
       static_cast<uint16_t>(ry), static_cast<uint8_t>(views)};
  return RecordStatus::kOk;
}

// --- Finger view --------------------------------------------------------------------------------

void WriteFingerView(const FingerView& v, ByteWriter& out) {
  out.U8(v.position);
  out.U8(static_cast<uint32_t>(v.number & 0x0F) << 4 | (v.impression & 0x0F));
  out.U8(v.quality);
  out.U8(static_cast<uint32_t>(v.minutiae.size()));
  for (const RecordMinutia& m : v.minutiae) WriteMinutia(m, out);
  out.U16(0);  // extended data: none
}

// Reads one view (and skips its extended data) within the record's length.
RecordStatus ReadFingerView(ByteReader& in, RecordFormat format, const RecordHeader& h, FingerView& v) {
  uint32_t position = 0, numberAndImpression = 0, quality = 0, count = 0, extended = 0;
  if (!in.Has(kViewHeaderSize)) return RecordStatus::kBadLength;
  in.U8(position);
  in.U8(numberAndImpression);
  in.U8(quality);
  in.U8(count);
  if (quality > kMaxQuality) return RecordStatus::kBadHeader;
  if (!in.Has(count * kMinutiaSize + kExtendedLengthSize)) return RecordStatus::kBadLength;
  v.position = static_cast<uint8_t>(position);
  v.number = static_cast<uint8_t>(numberAndImpression >> 4);
  v.impression = static_cast<uint8_t>(numberAndImpression & 0x0F);
  v.quality = static_cast<uint8_t>(quality);
  v.minutiae.resize(count);
  for (RecordMinutia& m : v.minutiae) {
    if (!ReadMinutia(in, format, m) || m.x >= h.width || m.y >= h.height) return RecordStatus::kBadMinutia;
  }
  in.U16(extended);
  if (!in.Skip(extended)) return RecordStatus::kBadLength;
  return RecordStatus::kOk;
}

// --- From a view to a template ------------------------------------------------------------------

// round(v * to / from), v >= 0, from > 0.
int Rescale(int v, int to, int from) {
  return static_cast<int>((2 * static_cast<int64_t>(v) * to + from) / (2 * static_cast<int64_t>(from)));
}

// Moves coordinates `c` (all >= 0) into [0, limit) if some lie beyond it: the whole set, so that its
// extent is centred. False when the extent is larger than the limit.
bool FitInto(std::vector<int>& c, int limit) {
  if (c.empty()) return true;
  const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
  if (*hi < limit) return true;
  const int extent = *hi - *lo + 1;
  if (extent > limit) return false;
  const int shift = (limit - extent) / 2 - *lo;
  for (int& v : c) v += shift;
  return true;
}

// The reliabilities present in a set of minutiae, counted per level 0..63: the sum of the `keep`
// highest of them, taken from the top level down.
class ReliabilityCounts {
 public:
  void Add(uint8_t r) { ++counts_[r]; }
  void Remove(uint8_t r) { --counts_[r]; }
  int SumOfHighest(int keep) const {
    int sum = 0;
    for (int level = kLevels - 1; level >= 0 && keep > 0; --level) {
      const int taken = std::min(keep, counts_[level]);
      sum += taken * level;
      keep -= taken;
    }
    return sum;
  }

 private:
  static constexpr int kLevels = 64;
  std::array<int, kLevels> counts_{};
};

// Which of the minutiae at (xs[i], ys[i]) (template pixels, all >= 0) a template keeps: those in the
// width x height window that holds the most of them, at most kTemplateMaxMinutiae. Windows are
// ranked by how many they keep, then by the summed reliability of the ones kept (the most reliable
// first where a window holds more than a template can); among equal windows the one nearest the top,
// then the left, wins. Inside the chosen window the most reliable are kept, the record's order
// breaking ties. Returns the indices kept, in the record's order. A set that fits the window keeps
// everything (up to the template's limit).
std::vector<size_t> ChooseMinutiae(const std::vector<int>& xs, const std::vector<int>& ys,
                                   const std::vector<uint8_t>& reliability, int width, int height) {
  const size_t n = xs.size();
  // Every best window can be moved right and down until a minutia lies on its left and on its top
  // edge, so the windows with edges on minutiae are all that need trying: for each top edge, the
  // minutiae of that band, swept left to right.
  std::vector<size_t> byX(n);
  for (size_t i = 0; i < n; ++i) byX[i] = i;
  std::stable_sort(byX.begin(), byX.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
  std::vector<int> tops(ys.begin(), ys.end());
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  int bestKept = -1, bestSum = -1, bestTop = 0, bestLeft = 0;
  std::vector<size_t> band;
  for (const int top : tops) {
    band.clear();
    for (const size_t i : byX) {
      if (ys[i] >= top && ys[i] < top + height) band.push_back(i);
    }
    ReliabilityCounts inside;
    size_t first = 0, end = 0;
    for (size_t k = 0; k < band.size(); ++k) {
      const int left = xs[band[k]];
      if (k > 0 && xs[band[k - 1]] == left) continue;  // the same window as the one before
      for (; end < band.size() && xs[band[end]] < left + width; ++end) inside.Add(reliability[band[end]]);
      for (; first < k; ++first) inside.Remove(reliability[band[first]]);
      const int kept = static_cast<int>(std::min<size_t>(end - first, kTemplateMaxMinutiae));
      if (kept < bestKept) continue;
      const int sum = inside.SumOfHighest(kept);
      if (kept > bestKept || sum > bestSum) {
        bestKept = kept, bestSum = sum, bestTop = top, bestLeft = left;
      }
    }
  }
  std::vector<size_t> chosen;
  for (size_t i = 0; i < n; ++i) {
    if (xs[i] >= bestLeft && xs[i] < bestLeft + width && ys[i] >= bestTop && ys[i] < bestTop + height)
      chosen.push_back(i);
  }
  if (chosen.size() > static_cast<size_t>(kTemplateMaxMinutiae)) {
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](size_t a, size_t b) { return reliability[a] > reliability[b]; });
    chosen.resize(kTemplateMaxMinutiae);
    std::sort(chosen.begin(), chosen.end());
  }
  return chosen;
}

int64_t Cross(const Minutia& o, const Minutia& a, int px, int py) {
  return static_cast<int64_t>(a.x - o.x) * (py - o.y) - static_cast<int64_t>(a.y - o.y) * (px - o.x);
}

// The convex hull of the minutiae's positions, counter-clockwise in (x, y) (monotone chain).
std::vector<Minutia> ConvexHull(std::vector<Minutia> points) {
  std::sort(points.begin(), points.end(),
            [](const Minutia& a, const Minutia& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const Minutia& a, const Minutia& b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return points;
  std::vector<Minutia> hull(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i].x, points[i].y) <= 0) --k;
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i].x, points[i].y) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Squared distance from (px, py) to the segment a-b.
int64_t SquaredDistanceToSegment(const Minutia& a, const Minutia& b, int px, int py) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y, wx = px - a.x, wy = py - a.y;
  const int64_t length = dx * dx + dy * dy, along = wx * dx + wy * dy;
  if (length == 0 || along <= 0) return wx * wx + wy * wy;
  if (along >= length)
    return (px - b.x) * static_cast<int64_t>(px - b.x) + (py - b.y) * static_cast<int64_t>(py - b.y);
  const int64_t across = wx * dy - wy * dx;  // |w x d|^2 / |d|^2, rounded down
  return across * across / length;
}

// The foreground of a template read from a record, which holds no outline of the print: every coarse
// cell whose centre lies inside the convex hull of the minutiae or within two cells (32 px) of it.
// Extraction keeps no minutia near the print's border (14 px at the reference period), and the hull
// of the minutiae cuts inside the print's rounded outline, so the print reaches well beyond them. On
// the sample sets a margin of 16 to 48 px gives the same rates within a few comparisons; 32 is the
// middle.
void FillForegroundAround(FingerprintTemplate& t) {
  constexpr int64_t kMargin = 2 * kCoarseCell;
  t.coarseMask.fill(0);
  t.areaBlocks = 0;
  const std::vector<Minutia> hull = ConvexHull(t.minutiae);
  if (hull.empty()) return;
  for (int cy = 0; cy < kCoarseHeight; ++cy) {
    for (int cx = 0; cx < kCoarseWidth; ++cx) {
      const int px = cx * kCoarseCell + kCoarseCell / 2, py = cy * kCoarseCell + kCoarseCell / 2;
      bool inside = hull.size() >= 3;
      int64_t nearest = INT64_MAX;
      for (size_t i = 0; i < hull.size(); ++i) {
        const Minutia& a = hull[i];
        const Minutia& b = hull[(i + 1) % hull.size()];
        inside = inside && Cross(a, b, px, py) >= 0;
        nearest = std::min(nearest, SquaredDistanceToSegment(a, b, px, py));
      }
      if (!inside && nearest > kMargin * kMargin) continue;
      const int i = cy * kCoarseWidth + cx;
      t.coarseMask[i / 8] = static_cast<uint8_t>(t.coarseMask[i / 8] | (1 << (i % 8)));
      t.areaBlocks = static_cast<uint16_t>(t.areaBlocks + 4);  // four 8 x 8 blocks per cell
    }
  }
}

}  // namespace

RecordMinutia RecordMinutiaOf(const Minutia& m, RecordFormat format) {
  const uint8_t iso = IsoAngleOf(m.direction);
  return {m.type == MinutiaType::kBifurcation ? kTypeBifurcation : kTypeEnding, static_cast<uint16_t>(m.x),
          static_cast<uint16_t>(m.y), format == RecordFormat::kIso ? iso : AnsiAngleOfIso(iso),
          QualityOfReliability(m.reliability)};
}

Minutia MinutiaOf(const RecordMinutia& r, RecordFormat format) {
  Minutia m;
  m.x = static_cast<int16_t>(r.x);
  m.y = static_cast<int16_t>(r.y);
  m.direction = DirectionOfIsoAngle(format == RecordFormat::kIso ? r.angle : IsoAngleOfAnsi(r.angle));
  // "Other" minutiae have no kind of their own in a template; the comparison does not look at kinds.
  m.type = r.type == kTypeBifurcation ? MinutiaType::kBifurcation : MinutiaType::kEnding;
  m.reliability = ReliabilityOfQuality(r.quality);
  return m;
}

std::vector<uint8_t> WriteRecord(RecordFormat format, const RecordHeader& header, const FingerView& view) {
  const size_t length = (format == RecordFormat::kIso ? kIsoHeaderSize : kAnsiHeaderSize) + kViewHeaderSize +
                        kMinutiaSize * view.minutiae.size() + kExtendedLengthSize;
  ByteWriter out;
  WriteRecordHeader(format, header, length, out);
  WriteFingerView(view, out);
  return out.Take();
}

std::vector<uint8_t> RecordOfTemplate(const FingerprintTemplate& t, RecordFormat format) {
  const RecordHeader header{kImageWidth, kImageHeight, kRecordResolution, kRecordResolution, 1};
  FingerView view;
  view.quality = t.quality;
  for (const Minutia& m : t.minutiae) view.minutiae.push_back(RecordMinutiaOf(m, format));
  return WriteRecord(format, header, view);
}

RecordStatus ReadRecord(const uint8_t* bytes, size_t size, RecordFormat format, size_t viewIndex,
                        RecordHeader& header, FingerView& view) {
  size_t length = 0;
  ByteReader whole(bytes, size);
  if (const RecordStatus s = ReadRecordHeader(whole, format, size, header, length); s != RecordStatus::kOk) {
    return s;
  }
  // From here on nothing beyond the record length is read.
  ByteReader in(bytes, length);
  in.Skip(whole.At());
  FingerView current;
  for (size_t i = 0; i < header.views; ++i) {
    if (const RecordStatus s = ReadFingerView(in, format, header, current); s != RecordStatus::kOk) return s;
    if (i == viewIndex) view = current;
  }
  if (in.At() != length) return RecordStatus::kBadLength;
  return viewIndex < header.views ? RecordStatus::kOk : RecordStatus::kNoSuchView;
}

RecordStatus TemplateOfView(const RecordHeader& header, const FingerView& view, RecordFormat format,
                            FingerprintTemplate& out) {
  std::vector<int> xs, ys;
  std::vector<uint8_t> reliability;
  std::vector<Minutia> minutiae;
  for (const RecordMinutia& r : view.minutiae) {
    xs.push_back(Rescale(r.x, kRecordResolution, header.resolutionX));
    ys.push_back(Rescale(r.y, kRecordResolution, header.resolutionY));
    minutiae.push_back(MinutiaOf(r, format));
    reliability.push_back(minutiae.back().reliability);
  }
  // A larger sensor's view, or more minutiae than a template holds: the window that keeps the most.
  std::vector<int> keptX, keptY;
  std::vector<Minutia> kept;
  for (const size_t i : ChooseMinutiae(xs, ys, reliability, kImageWidth, kImageHeight)) {
    keptX.push_back(xs[i]);
    keptY.push_back(ys[i]);
    kept.push_back(minutiae[i]);
  }
  // The kept minutiae lie within one window, so they always fit the plate.
  if (!FitInto(keptX, kImageWidth) || !FitInto(keptY, kImageHeight)) return RecordStatus::kTooLarge;
  FingerprintTemplate t;  // skin type: the default, normal (a record does not say)
  t.quality = view.quality;
  for (size_t i = 0; i < kept.size(); ++i) {
    Minutia m = kept[i];
    m.x = static_cast<int16_t>(keptX[i]);
    m.y = static_cast<int16_t>(keptY[i]);
    t.minutiae.push_back(m);
  }
  std::stable_sort(t.minutiae.begin(), t.minutiae.end(),
                   [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  FillForegroundAround(t);
  t.signature = ComputeSignature(BuildEdgeTable(t.minutiae, kParameters));
  out = std::move(t);
  return RecordStatus::kOk;
}

}  // namespace vek
