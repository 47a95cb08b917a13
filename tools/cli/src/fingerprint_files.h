// What the tool accepts as fingerprint files before it hands them to the driver: 512-byte template
// files, and 256 x 304 8-bit grey BMPs whose pixel rows end the file (the driver reads the image from
// the end of the file and would take anything else shifted or upside down); the names and folder of the
// enrolment gallery. Portable; main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quenfel::cli {

inline constexpr size_t kTemplateBytes = 512;
inline constexpr size_t kImagePixelBytes = 256 * 304;

enum class FingerprintFileKind { kUnusable, kImage, kTemplate };

struct FingerprintFile {
  FingerprintFileKind kind = FingerprintFileKind::kUnusable;
  std::string problem;  // why the file is unusable, as a sentence fragment after the file's name
};

// Reads the file's header (or its size, for a template) and says what it is.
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
