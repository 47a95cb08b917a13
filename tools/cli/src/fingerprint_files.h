// What the tool accepts as fingerprint files before it hands them to the driver: 512-byte template
// files, standard minutiae records (ISO/IEC 19794-2:2005 or ANSI/INCITS 378-2004, told apart by their
// length fields), and 256 x 304 8-bit grey BMPs whose pixel rows end the file (the driver reads the image
// from the end of the file and would take anything else shifted or upside down); the names and folder of the
// enrolment gallery. Portable; main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenfel::cli {

inline constexpr size_t kTemplateBytes = 512;
inline constexpr size_t kImagePixelBytes = 256 * 304;

enum class FingerprintFileKind { kUnusable, kImage, kTemplate, kIsoRecord, kAnsiRecord };

// The template formats the tool reads and writes: the algorithm library's own 512 bytes, and the two
// standard minutiae records.
enum class TemplateFormat { kVek, kIso, kAnsi };

// "vek", "iso" or "ansi" (as --format takes them); nullopt for anything else.
std::optional<TemplateFormat> ParseTemplateFormat(std::string_view name);

// How the tool names a format in what it prints: "template", "ISO/IEC 19794-2:2005 record", ...
const char* FormatDescription(TemplateFormat format);

// Why the algorithm library refused a record (one of its VEK_RECORD_ results), as a sentence
// fragment after the file's name.
std::string RecordProblem(int32_t result);

// The minutia count that the first finger view of a record states (byte 3 of the view header, after
// the ISO header of 24 bytes or the ANSI one of 26, or of 30 with the 6-byte length); nullopt when
// the record is too short to hold it.
std::optional<int> RecordViewMinutiae(const std::vector<uint8_t>& record, TemplateFormat format);

// What the tool prints after reading a record: "PATH: read as an ISO/IEC 19794-2:2005 record (41
// minutiae)", or, when the template holds fewer than the view stated (a larger sensor's view, or
// more than a template holds), "..., kept 41 of 57 minutiae".
std::string RecordReadLine(const std::string& path, TemplateFormat format, int kept,
                           std::optional<int> stated);

struct FingerprintFile {
  FingerprintFileKind kind = FingerprintFileKind::kUnusable;
  std::string problem;  // why the file is unusable, as a sentence fragment after the file's name
};

// Reads the file's header (or its size, for a template) and says what it is. A file that begins with
// the records' shared identifier and version ("FMR\0" " 20\0") is an ISO record when its 4-byte
// record length (bytes 8-11) equals the file's size, an ANSI record when its 2-byte length (bytes
// 8-9), or the 6-byte form's 4-byte length after two zero bytes, does; otherwise it is unusable.
FingerprintFile InspectFingerprintFile(const std::filesystem::path& path);
// The same decision on a file's first bytes and its size.
FingerprintFile InspectFingerprintBytes(const std::vector<uint8_t>& head, uintmax_t fileSize);

// A name that can become a file name in the gallery: 1 to 64 letters, digits, '-', '_', '.', not
// starting with '.'. Anything else (separators, drive letters, "..") could reach outside the gallery.
bool IsValidEnrolName(std::string_view name, std::string& problem);

// The enrolled names of a gallery: every NAME.tpl in the folder, sorted, so that search results and
// listings are the same on every run.
std::vector<std::string> ListGallery(const std::filesystem::path& gallery);

// Of n templates with their pairwise scores (scores[i][j], the diagonal ignored), the one that agrees
// best with the others: the highest sum of scores, the first on a tie.
size_t ChooseConsensus(const std::vector<std::vector<int>>& scores);

// What the algorithm library's template header says about a template, when it is one of its format.
struct TemplateSummary {
  bool known = false;  // false: not the algorithm's format (magic or version differ)
  int minutiae = 0;
  int quality = 0;  // 0..100
};
TemplateSummary SummariseTemplate(const uint8_t* featureTemplate);

}  // namespace quenfel::cli
