// Standard finger minutiae records, ISO/IEC 19794-2:2005 (record format) and ANSI/INCITS 378-2004:
// writing a template's minutiae as a record, and reading a record's finger view back, checking every
// field first. The two formats differ only in their general header (ANSI has a CBEFF product
// identifier and a 2- or 6-byte record length, ISO a 4-byte one) and in the unit of the minutia angle.
// All multi-byte fields are big-endian. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fingerprint_template.h"

namespace vek {

enum class RecordFormat : uint8_t { kIso, kAnsi };

// The results the exports give (negative: failure); the values are the VEK_RECORD_ codes.
enum class RecordStatus : int32_t {
  kOk = 0,
  kNullArgument = -1,
  kInvalidTemplate = -2,
  kNoRoom = -3,
  kTruncated = -4,
  kNotARecord = -5,
  kBadLength = -6,
  kBadHeader = -7,
  kBadMinutia = -8,
  kNoSuchView = -9,
  kTooManyMinutiae = -10,
  kTooLarge = -11,
  kNoMemory = -12,
};

// General header fields that a reader uses. Resolution in pixels per centimetre.
struct RecordHeader {
  uint16_t width = 0, height = 0;
  uint16_t resolutionX = 0, resolutionY = 0;
  uint8_t views = 0;
};

// One minutia as the record holds it: type bits (0 other, 1 ridge ending, 2 bifurcation), position in
// the record's pixels, angle in the format's unit, quality (0 not reported, 1..100).
struct RecordMinutia {
  uint8_t type = 0;
  uint16_t x = 0, y = 0;
  uint8_t angle = 0;
  uint8_t quality = 0;
};

struct FingerView {
  uint8_t position = 0;    // finger position code, 0 unknown
  uint8_t number = 0;      // view number, 0..15
  uint8_t impression = 0;  // impression type, 0 live-scan plain
  uint8_t quality = 0;     // finger quality, 0..100
  std::vector<RecordMinutia> minutiae;
};

// The resolution written, 500 dpi in pixels per centimetre (500 / 2.54 = 196.85, rounded).
inline constexpr uint16_t kRecordResolution = 197;
inline constexpr size_t kIsoHeaderSize = 24;
inline constexpr size_t kAnsiHeaderSize = 26;      // with the 2-byte record length
inline constexpr size_t kAnsiLongHeaderSize = 30;  // with the 6-byte record length
inline constexpr size_t kViewHeaderSize = 4;
inline constexpr size_t kMinutiaSize = 6;
inline constexpr size_t kExtendedLengthSize = 2;
// Reliability given to a minutia whose record reports no quality: the middle of 0..63.
inline constexpr uint8_t kUnreportedReliability = 32;

// Minutia fields between the template and the record (exact inverses where the units allow: the
// ISO angle and the quality map one to one, the ANSI angle is the nearest 2-degree step).
RecordMinutia RecordMinutiaOf(const Minutia& m, RecordFormat format);
Minutia MinutiaOf(const RecordMinutia& r, RecordFormat format);

// The record of one view, in the format's layout: its length is the header, the view and 2 bytes.
std::vector<uint8_t> WriteRecord(RecordFormat format, const RecordHeader& header, const FingerView& view);

// The record of a template: one view of its minutiae, image 256 x 304 at kRecordResolution.
std::vector<uint8_t> RecordOfTemplate(const FingerprintTemplate& t, RecordFormat format);

// Parses and checks the whole record in `bytes[0..size)` and returns view `viewIndex` in `view`
// (and the header in `header`). Anything but kOk leaves both unspecified.
RecordStatus ReadRecord(const uint8_t* bytes, size_t size, RecordFormat format, size_t viewIndex,
                        RecordHeader& header, FingerView& view);

// A template from a record's view: minutiae taken to kRecordResolution; from a view that spans more
// than 256 x 304 or holds more than a template can, those of the window that keeps the most (the
// most reliable where it must choose, at most kTemplateMaxMinutiae); moved together into 256 x 304
// when they lie beyond it; row order, a foreground around them, the prefilter signature. The caller
// learns that some were left out from the count (the template's against the view's).
RecordStatus TemplateOfView(const RecordHeader& header, const FingerView& view, RecordFormat format,
                            FingerprintTemplate& out);

}  // namespace vek
