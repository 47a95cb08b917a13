// Standard minutiae records (ISO/IEC 19794-2:2005, ANSI/INCITS 378-2004) through the exports: bytes of
// a record worked out by hand from the formats' layouts, round trips of a synthetic and of a real
// template, the handling of other resolutions and image sizes, a table of views from larger sensors
// and with more minutiae than a template holds, and a table of damaged records, each refused with its
// own result and with nothing written.
#include "standard_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "template_codec.h"
#include "test_images.h"
#include "vek_algorithm.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;
using TemplateBytes = std::array<uint8_t, kTemplateSize>;

TemplateBytes TemplateOf(const std::vector<Minutia>& minutiae, uint8_t quality = 77) {
  FingerprintTemplate t;
  t.quality = quality;
  t.minutiae = minutiae;
  return EncodeTemplate(t);
}

// Two minutiae whose record fields are easy to work out: a bifurcation at (100, 200) whose stem lies
// below it (direction 64, down the image), most reliable; an ending at (5, 7) whose ridge comes from the
// left (direction 0, out of the ridge towards +x), reliability 0.
const std::vector<Minutia> kTwoMinutiae = {{5, 7, 0, MinutiaType::kEnding, 0},
                                           {100, 200, 64, MinutiaType::kBifurcation, 63}};

Bytes Write(RecordFormat format, TemplateBytes t) {
  Bytes record(VEK_RECORD_MAX_SIZE, 0);
  const int32_t n = format == RecordFormat::kIso
                        ? TemplateToIsoRecord(t.data(), record.data(), static_cast<int32_t>(record.size()))
                        : TemplateToAnsiRecord(t.data(), record.data(), static_cast<int32_t>(record.size()));
  EXPECT_GT(n, 0);
  record.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return record;
}

int32_t Read(RecordFormat format, Bytes record, TemplateBytes& out, int32_t view = 0) {
  uint8_t none = 0;  // an empty record still has an address
  uint8_t* bytes = record.empty() ? &none : record.data();
  const int32_t size = static_cast<int32_t>(record.size());
  return format == RecordFormat::kIso ? IsoRecordToTemplate(bytes, size, view, out.data())
                                      : AnsiRecordToTemplate(bytes, size, view, out.data());
}

FingerprintTemplate Decoded(const TemplateBytes& t) {
  FingerprintTemplate d;
  EXPECT_TRUE(DecodeTemplate(t.data(), d));
  return d;
}

TEST(StandardRecords, IsoBytesAreTheFormatsFields) {
  const Bytes expected = {
      'F',  'M',  'R',  0,    ' ', '2', '0', 0,  // format identifier, version
      0,    0,    0,    42,                      // record length: 24 + 4 + 2 x 6 + 2
      0,    0,                                   // capture equipment: not reported
      0x01, 0x00, 0x01, 0x30,                    // image 256 x 304
      0,    197,  0,    197,                     // 197 pixels per centimetre each way
      1,    0,                                   // one finger view, reserved
      0,    0,    77,   2,               // finger unknown, view 0 live-scan plain, quality 77, 2 minutiae
      0x40, 5,    0,    7,    128, 1,    // ending (01) at (5, 7), pointing to -x (180 deg), quality 1
      0x80, 100,  0,    200,  64,  100,  // bifurcation (10) at (100, 200), pointing up (90 deg), 100
      0,    0};                          // no extended data
  EXPECT_EQ(Write(RecordFormat::kIso, TemplateOf(kTwoMinutiae)), expected);
}

TEST(StandardRecords, AnsiBytesAreTheFormatsFields) {
  const Bytes expected = {'F',  'M',  'R',  0,    ' ', '2', '0', 0,  // format identifier, version
                          0,    44,                                  // record length: 26 + 4 + 2 x 6 + 2
                          0,    0,    0,    0,                       // CBEFF product identifier: not reported
                          0,    0,                                   // capture equipment: not reported
                          0x01, 0x00, 0x01, 0x30, 0,   197, 0,   197, 1, 0, 0,
                          0,    77,   2,    0x40, 5,   0,   7,   90,  1,  // angle in 2-degree units: 180 deg
                          0x80, 100,  0,    200,  45,  100,               // 90 deg
                          0,    0};
  EXPECT_EQ(Write(RecordFormat::kAnsi, TemplateOf(kTwoMinutiae)), expected);
}

// Every field a template's minutia has, in every value: positions to the image's edges, all 256
// directions, both types, all 64 reliabilities.
std::vector<Minutia> EveryValue() {
  std::vector<Minutia> m;
  for (int i = 0; i < kTemplateMaxMinutiae; ++i) {
    m.push_back({static_cast<int16_t>(i == 0 ? 255 : i * 4), static_cast<int16_t>(i * 303 / 61),
                 static_cast<uint8_t>(i * 37 + 3), i % 2 ? MinutiaType::kBifurcation : MinutiaType::kEnding,
                 static_cast<uint8_t>(i % 64 == 61 ? 63 : i)});
  }
  return m;
}

TEST(StandardRecords, IsoRoundTripKeepsEveryMinutiaField) {
  const TemplateBytes native = TemplateOf(EveryValue());
  TemplateBytes back{};
  ASSERT_EQ(Read(RecordFormat::kIso, Write(RecordFormat::kIso, native), back), kTemplateMaxMinutiae);
  const FingerprintTemplate a = Decoded(native), b = Decoded(back);
  EXPECT_EQ(b.quality, a.quality);
  std::vector<Minutia> sorted = a.minutiae;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Minutia& p, const Minutia& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
  EXPECT_EQ(b.minutiae, sorted);
}

TEST(StandardRecords, MinutiaFieldsMapBothWays) {
  for (int d = 0; d < 256; ++d) {
    for (int r = 0; r < 64; ++r) {
      const Minutia m{10, 20, static_cast<uint8_t>(d), MinutiaType::kBifurcation, static_cast<uint8_t>(r)};
      const RecordMinutia iso = RecordMinutiaOf(m, RecordFormat::kIso);
      EXPECT_GE(iso.quality, 1);
      EXPECT_LE(iso.quality, 100);
      EXPECT_EQ(MinutiaOf(iso, RecordFormat::kIso), m);
      // ANSI's 2-degree unit: the nearest step, back within one 1.40625-degree step.
      const RecordMinutia ansi = RecordMinutiaOf(m, RecordFormat::kAnsi);
      EXPECT_LT(ansi.angle, 180);
      const Minutia back = MinutiaOf(ansi, RecordFormat::kAnsi);
      const int turn = static_cast<int8_t>(static_cast<uint8_t>(back.direction - m.direction));
      EXPECT_LE(std::abs(turn), 1) << "direction " << d;
      EXPECT_EQ(back.reliability, m.reliability);
    }
  }
  // Quality 0 ("not reported") reads as a middling reliability; "other" minutiae as endings.
  const Minutia other = MinutiaOf({0, 1, 2, 64, 0}, RecordFormat::kIso);
  EXPECT_EQ(other.reliability, kUnreportedReliability);
  EXPECT_EQ(other.type, MinutiaType::kEnding);
}

TEST(StandardRecords, AnsiRoundTripMatchesTheNativeTemplate) {
  TemplateBytes native = TemplateOf(EveryValue());
  TemplateBytes back{};
  ASSERT_EQ(Read(RecordFormat::kAnsi, Write(RecordFormat::kAnsi, native), back), kTemplateMaxMinutiae);
  // Writing the read template again gives the same record: the 2-degree angles are stable.
  EXPECT_EQ(Write(RecordFormat::kAnsi, back), Write(RecordFormat::kAnsi, native));
  EXPECT_GE(Match2Fp(native.data(), back.data()), VEK_THRESHOLD_FMR_0_01_PERCENT);
}

TEST(StandardRecords, AnsiSixByteLengthReadsAsTheShortForm) {
  const Bytes shortForm = Write(RecordFormat::kAnsi, TemplateOf(kTwoMinutiae));
  Bytes longForm(shortForm.begin(), shortForm.begin() + 8);
  const uint32_t length = static_cast<uint32_t>(shortForm.size() + 4);
  for (uint8_t b : {0, 0, 0, 0, 0, static_cast<int>(length)}) longForm.push_back(b);
  longForm.insert(longForm.end(), shortForm.begin() + 10, shortForm.end());
  TemplateBytes a{}, b{};
  ASSERT_EQ(Read(RecordFormat::kAnsi, shortForm, a), 2);
  ASSERT_EQ(Read(RecordFormat::kAnsi, longForm, b), 2);
  EXPECT_EQ(a, b);
}

TEST(StandardRecords, RealPrintRoundTripsThroughEachFormat) {
  auto image = testing::Sample("FVC2002_DB1_B", 101, 1);
  if (!image) GTEST_SKIP() << "sample sets absent";
  TemplateBytes native{};
  ASSERT_GT(GenChar(image->data(), native.data()), 0);
  const int self = Match2Fp(native.data(), native.data());
  for (RecordFormat format : {RecordFormat::kIso, RecordFormat::kAnsi}) {
    TemplateBytes back{};
    ASSERT_EQ(Read(format, Write(format, native), back),
              static_cast<int32_t>(Decoded(native).minutiae.size()));
    if (format == RecordFormat::kIso) {
      EXPECT_EQ(Decoded(back).minutiae, Decoded(native).minutiae);
    }
    // Minutiae only, but the same print: far above the strictest threshold either way round.
    EXPECT_GE(Match2Fp(native.data(), back.data()), VEK_THRESHOLD_FMR_0_01_PERCENT) << self;
    EXPECT_GE(Match2Fp(back.data(), native.data()), VEK_THRESHOLD_FMR_0_01_PERCENT);
    int32_t best = -2;
    EXPECT_GT(QuickSort(back.data(), native.data(), 1, VEK_THRESHOLD_FMR_0_1_PERCENT, &best), 0);
    EXPECT_EQ(best, 0);
  }
}

// A record of another system: one view of `minutiae` in an image of the given size and resolution.
Bytes ForeignRecord(RecordFormat format, uint16_t width, uint16_t height, uint16_t resolution,
                    const std::vector<RecordMinutia>& minutiae) {
  FingerView view;
  view.quality = 60;
  view.minutiae = minutiae;
  return WriteRecord(format, {width, height, resolution, resolution, 1}, view);
}

TEST(StandardRecords, OtherResolutionsAreTakenTo500Dpi) {
  // 1000 dpi (394 px/cm): every coordinate halves.
  TemplateBytes t{};
  ASSERT_EQ(
      Read(RecordFormat::kIso,
           ForeignRecord(RecordFormat::kIso, 512, 608, 394, {{1, 400, 500, 10, 50}, {2, 40, 60, 20, 50}}), t),
      2);
  const FingerprintTemplate d = Decoded(t);
  EXPECT_EQ(d.minutiae[0].x, 20);
  EXPECT_EQ(d.minutiae[0].y, 30);
  EXPECT_EQ(d.minutiae[1].x, 200);
  EXPECT_EQ(d.minutiae[1].y, 250);
  EXPECT_EQ(d.quality, 60);
}

TEST(StandardRecords, MinutiaeBeyondThePlateMoveTogether) {
  // A 500 x 500 image at 500 dpi whose minutiae lie at x 300..400: moved left together, box centred.
  TemplateBytes t{};
  ASSERT_EQ(
      Read(RecordFormat::kAnsi,
           ForeignRecord(RecordFormat::kAnsi, 500, 500, 197, {{1, 300, 50, 0, 0}, {2, 400, 90, 0, 0}}), t),
      2);
  const FingerprintTemplate d = Decoded(t);
  EXPECT_EQ(d.minutiae[0].x, (256 - 101) / 2);
  EXPECT_EQ(d.minutiae[1].x - d.minutiae[0].x, 100);
  EXPECT_EQ(d.minutiae[0].y, 50);  // y fits: kept
}

// A view from a larger sensor or with more minutiae than a template holds, and the minutiae (indices
// into the view) that the template must keep.
struct LargeView {
  const char* name;
  uint16_t width, height;
  std::vector<RecordMinutia> minutiae;
  std::vector<size_t> kept;
};

// Indices from..to-1, leaving out `except`.
std::vector<size_t> Indices(size_t from, size_t to, const std::vector<size_t>& except = {}) {
  std::vector<size_t> out;
  for (size_t i = from; i < to; ++i) {
    if (std::find(except.begin(), except.end(), i) == except.end()) out.push_back(i);
  }
  return out;
}

std::vector<LargeView> LargeViews() {
  std::vector<LargeView> views;
  views.push_back({"two minutiae 390 px apart: the more reliable stays",
                   500,
                   500,
                   {{1, 10, 50, 0, 20}, {2, 400, 90, 0, 90}},
                   {1}});
  // A 388 x 374 sensor: five minutiae within 256 x 304 and a stray one in the far corner.
  views.push_back({"a stray minutia in the corner of a 388 x 374 view",
                   388,
                   374,
                   {{1, 20, 20, 0, 50},
                    {2, 220, 40, 10, 50},
                    {1, 120, 120, 20, 50},
                    {2, 40, 220, 30, 50},
                    {1, 200, 230, 40, 50},
                    {1, 380, 370, 50, 50}},
                   {0, 1, 2, 3, 4}});
  // Along a tall view every 304 px window holds four: the one whose minutiae are more reliable.
  views.push_back({"equal counts in a 300 x 600 view: the more reliable window",
                   300,
                   600,
                   {{1, 50, 10, 0, 10},
                    {1, 60, 100, 0, 50},
                    {2, 70, 200, 0, 50},
                    {1, 80, 290, 0, 50},
                    {2, 90, 400, 0, 90},
                    {1, 100, 590, 0, 50}},
                   {1, 2, 3, 4}});
  // 70 minutiae within the plate, eight of them of low quality: those eight go.
  const std::vector<size_t> poor = {4, 13, 22, 31, 40, 49, 58, 67};
  std::vector<RecordMinutia> seventy;
  for (size_t i = 0; i < 70; ++i) {
    const bool low = std::find(poor.begin(), poor.end(), i) != poor.end();
    seventy.push_back({static_cast<uint8_t>(1 + i % 2), static_cast<uint16_t>(10 + 3 * i),
                       static_cast<uint16_t>(20 + 4 * i), static_cast<uint8_t>(i),
                       static_cast<uint8_t>(low ? 5 : 80)});
  }
  views.push_back({"70 minutiae on the plate", 256, 304, seventy, Indices(0, 70, poor)});
  // The same 70 on a 700 x 700 sensor, with 30 more in the opposite corner: the cluster wins and
  // keeps its 62 reliable minutiae.
  std::vector<RecordMinutia> hundred;
  for (RecordMinutia m : seventy) {
    m.x = static_cast<uint16_t>(m.x + 420);
    m.y = static_cast<uint16_t>(m.y + 380);
    hundred.push_back(m);
  }
  for (size_t i = 0; i < 30; ++i)
    hundred.push_back({1, static_cast<uint16_t>(5 + 7 * (i % 6)), static_cast<uint16_t>(5 + 9 * i), 0, 100});
  views.push_back({"100 minutiae on a 700 x 700 sensor", 700, 700, hundred, Indices(0, 70, poor)});
  return views;
}

TEST(StandardRecords, LargerViewsKeepTheWindowWithTheMostMinutiae) {
  for (const LargeView& view : LargeViews()) {
    for (RecordFormat format : {RecordFormat::kIso, RecordFormat::kAnsi}) {
      std::vector<RecordMinutia> minutiae = view.minutiae;
      if (format == RecordFormat::kAnsi) {
        for (RecordMinutia& m : minutiae) m.angle = static_cast<uint8_t>(m.angle % 180);
      }
      TemplateBytes t{};
      const int32_t n = Read(format, ForeignRecord(format, view.width, view.height, 197, minutiae), t);
      ASSERT_EQ(n, static_cast<int32_t>(view.kept.size())) << view.name;
      const FingerprintTemplate d = Decoded(t);
      ASSERT_EQ(d.minutiae.size(), view.kept.size()) << view.name << ": the result is the template's count";
      // The kept minutiae, in the template's row order, moved together onto the plate.
      std::vector<Minutia> expected;
      for (const size_t i : view.kept) expected.push_back(vek::MinutiaOf(minutiae[i], format));
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
      const int dx = d.minutiae[0].x - expected[0].x, dy = d.minutiae[0].y - expected[0].y;
      for (size_t k = 0; k < expected.size(); ++k) {
        const Minutia& got = d.minutiae[k];
        EXPECT_EQ(got.x - expected[k].x, dx) << view.name << " minutia " << k;
        EXPECT_EQ(got.y - expected[k].y, dy) << view.name << " minutia " << k;
        EXPECT_EQ(got.reliability, expected[k].reliability) << view.name << " minutia " << k;
        EXPECT_EQ(got.direction, expected[k].direction) << view.name << " minutia " << k;
        EXPECT_TRUE(got.x >= 0 && got.x < 256 && got.y >= 0 && got.y < 304) << view.name;
      }
      // What was read is a valid template: it is written as a record again, of the kept minutiae.
      EXPECT_EQ(Write(format, t).size(), (format == RecordFormat::kIso ? 30u : 32u) + 6 * view.kept.size());
    }
  }
}

// One damaged record: a change to a valid ISO or ANSI record of three minutiae, and the result.
struct Damage {
  const char* name;
  RecordFormat format;
  std::function<void(Bytes&)> apply;
  int32_t expected;
};

void SetU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Field offsets of the records the writer makes (ISO header 24 bytes, ANSI 26).
size_t HeaderOf(RecordFormat f) { return f == RecordFormat::kIso ? 24 : 26; }
size_t ImageOf(RecordFormat f) { return f == RecordFormat::kIso ? 14 : 16; }  // width, height, rx, ry, views
size_t MinutiaOf(RecordFormat f, int i) { return HeaderOf(f) + 4 + 6 * static_cast<size_t>(i); }

void SetLength(Bytes& b, RecordFormat f, uint32_t length) {
  if (f == RecordFormat::kIso) {
    SetU16(b, 8, length >> 16);
    SetU16(b, 10, length);
  } else {
    SetU16(b, 8, length);
  }
}

std::vector<Damage> Damages() {
  using F = RecordFormat;
  std::vector<Damage> d;
  for (F f : {F::kIso, F::kAnsi}) {
    const size_t image = ImageOf(f), header = HeaderOf(f);
    d.push_back({"empty", f, [](Bytes& b) { b.clear(); }, VEK_RECORD_TRUNCATED});
    d.push_back({"identifier only", f, [](Bytes& b) { b.resize(8); }, VEK_RECORD_TRUNCATED});
    d.push_back({"header cut", f, [](Bytes& b) { b.resize(20); }, VEK_RECORD_TRUNCATED});
    d.push_back({"last byte missing", f, [](Bytes& b) { b.pop_back(); }, VEK_RECORD_TRUNCATED});
    d.push_back({"wrong magic", f, [](Bytes& b) { b[2] = 'X'; }, VEK_RECORD_NOT_A_RECORD});
    d.push_back({"wrong version", f, [](Bytes& b) { b[6] = '1'; }, VEK_RECORD_NOT_A_RECORD});
    d.push_back({"length beyond the contents", f,
                 [f](Bytes& b) {
                   SetLength(b, f, static_cast<uint32_t>(b.size() + 2));
                   b.resize(b.size() + 2, 0);
                 },
                 VEK_RECORD_BAD_LENGTH});
    d.push_back({"length short of the contents", f,
                 [f](Bytes& b) { SetLength(b, f, static_cast<uint32_t>(b.size() - 6)); },
                 VEK_RECORD_BAD_LENGTH});
    d.push_back(
        {"length shorter than a header", f, [f](Bytes& b) { SetLength(b, f, 12); }, VEK_RECORD_BAD_LENGTH});
    d.push_back({"more minutiae than the length holds", f, [header](Bytes& b) { b[header + 3] = 200; },
                 VEK_RECORD_BAD_LENGTH});
    d.push_back({"extended data past the end", f, [](Bytes& b) { SetU16(b, b.size() - 2, 9); },
                 VEK_RECORD_BAD_LENGTH});
    // The third minutia lies at (200, 250).
    d.push_back(
        {"x outside the image", f, [image](Bytes& b) { SetU16(b, image, 200); }, VEK_RECORD_BAD_MINUTIA});
    d.push_back(
        {"y outside the image", f, [image](Bytes& b) { SetU16(b, image + 2, 250); }, VEK_RECORD_BAD_MINUTIA});
    d.push_back({"zero width", f, [image](Bytes& b) { SetU16(b, image, 0); }, VEK_RECORD_BAD_HEADER});
    d.push_back({"zero height", f, [image](Bytes& b) { SetU16(b, image + 2, 0); }, VEK_RECORD_BAD_HEADER});
    d.push_back(
        {"zero x resolution", f, [image](Bytes& b) { SetU16(b, image + 4, 0); }, VEK_RECORD_BAD_HEADER});
    d.push_back(
        {"zero y resolution", f, [image](Bytes& b) { SetU16(b, image + 6, 0); }, VEK_RECORD_BAD_HEADER});
    d.push_back({"no finger view", f, [image](Bytes& b) { b[image + 8] = 0; }, VEK_RECORD_BAD_HEADER});
    d.push_back({"two views announced, one present", f, [image](Bytes& b) { b[image + 8] = 2; },
                 VEK_RECORD_BAD_LENGTH});
    d.push_back(
        {"finger quality over 100", f, [header](Bytes& b) { b[header + 2] = 101; }, VEK_RECORD_BAD_HEADER});
    d.push_back(
        {"reserved minutia type", f, [f](Bytes& b) { b[MinutiaOf(f, 1)] |= 0xC0; }, VEK_RECORD_BAD_MINUTIA});
    d.push_back(
        {"reserved y bits", f, [f](Bytes& b) { b[MinutiaOf(f, 1) + 2] |= 0x40; }, VEK_RECORD_BAD_MINUTIA});
    d.push_back({"minutia quality over 100", f, [f](Bytes& b) { b[MinutiaOf(f, 0) + 5] = 101; },
                 VEK_RECORD_BAD_MINUTIA});
  }
  d.push_back({"ANSI angle over 179", F::kAnsi, [](Bytes& b) { b[MinutiaOf(F::kAnsi, 0) + 4] = 180; },
               VEK_RECORD_BAD_MINUTIA});
  // One format's record given to the other's reader: the length fields do not fit.
  d.push_back({"ANSI record read as ISO", F::kIso,
               [](Bytes& b) { b = Write(F::kAnsi, TemplateOf(kTwoMinutiae)); }, VEK_RECORD_TRUNCATED});
  d.push_back({"ISO record read as ANSI", F::kAnsi,
               [](Bytes& b) { b = Write(F::kIso, TemplateOf(kTwoMinutiae)); }, VEK_RECORD_TRUNCATED});
  return d;
}

TEST(StandardRecords, DamagedRecordsAreRefusedAndNothingIsWritten) {
  const std::vector<Minutia> three = {{20, 30, 5, MinutiaType::kEnding, 10},
                                      {120, 130, 50, MinutiaType::kBifurcation, 20},
                                      {200, 250, 100, MinutiaType::kEnding, 30}};
  for (const Damage& damage : Damages()) {
    Bytes record = Write(damage.format, TemplateOf(three));
    TemplateBytes untouched{};
    ASSERT_EQ(Read(damage.format, record, untouched), 3) << damage.name;
    damage.apply(record);
    TemplateBytes out;
    out.fill(0xA5);
    EXPECT_EQ(Read(damage.format, record, out), damage.expected) << damage.name;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; })) << damage.name;
  }
}

TEST(StandardRecords, CallsThatCannotSucceedWriteNothing) {
  TemplateBytes t = TemplateOf(kTwoMinutiae);
  Bytes record(VEK_RECORD_MAX_SIZE, 0xA5);
  EXPECT_EQ(TemplateToIsoRecord(t.data(), record.data(), 41), VEK_RECORD_NO_ROOM);  // needs 42
  EXPECT_EQ(TemplateToAnsiRecord(t.data(), record.data(), 43), VEK_RECORD_NO_ROOM);
  EXPECT_EQ(TemplateToIsoRecord(nullptr, record.data(), 600), VEK_RECORD_NULL_ARGUMENT);
  EXPECT_EQ(TemplateToIsoRecord(t.data(), nullptr, 600), VEK_RECORD_NULL_ARGUMENT);
  TemplateBytes damaged = t;
  damaged[100] ^= 1;  // checksum no longer holds
  EXPECT_EQ(TemplateToAnsiRecord(damaged.data(), record.data(), 600), VEK_RECORD_INVALID_TEMPLATE);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xA5; }));

  const Bytes iso = Write(RecordFormat::kIso, t);
  TemplateBytes out;
  out.fill(0xA5);
  EXPECT_EQ(Read(RecordFormat::kIso, iso, out, 1), VEK_RECORD_NO_SUCH_VIEW);
  EXPECT_EQ(Read(RecordFormat::kIso, iso, out, -1), VEK_RECORD_NULL_ARGUMENT);
  EXPECT_EQ(IsoRecordToTemplate(nullptr, 42, 0, out.data()), VEK_RECORD_NULL_ARGUMENT);
  EXPECT_EQ(AnsiRecordToTemplate(const_cast<uint8_t*>(iso.data()), -1, 0, out.data()),
            VEK_RECORD_NULL_ARGUMENT);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
  // A larger buffer than the record is fine: bytes after its length are not read.
  Bytes padded = iso;
  padded.resize(iso.size() + 10, 0xEE);
  EXPECT_EQ(Read(RecordFormat::kIso, padded, out), 2);
}

TEST(StandardRecords, SecondViewIsReadWhenAsked) {
  // Two views written one after the other: header announcing two, the second with other minutiae.
  FingerView first, second;
  first.minutiae = {{1, 10, 10, 0, 50}};
  second.minutiae = {{2, 30, 40, 0, 50}, {1, 50, 60, 0, 50}};
  Bytes a = WriteRecord(RecordFormat::kIso, {256, 304, 197, 197, 2}, first);
  const Bytes b = WriteRecord(RecordFormat::kIso, {256, 304, 197, 197, 1}, second);
  a.insert(a.end(), b.begin() + 24, b.end());
  SetLength(a, RecordFormat::kIso, static_cast<uint32_t>(a.size()));
  TemplateBytes t{};
  ASSERT_EQ(Read(RecordFormat::kIso, a, t, 1), 2);
  EXPECT_EQ(Decoded(t).minutiae[0].x, 30);
  ASSERT_EQ(Read(RecordFormat::kIso, a, t, 0), 1);
  EXPECT_EQ(Read(RecordFormat::kIso, a, t, 2), VEK_RECORD_NO_SUCH_VIEW);
}

}  // namespace
}  // namespace vek
