// Checks of fingerprint files and of the enrolment gallery (see fingerprint_files.h). Main thread.
#include "fingerprint_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vek_algorithm.h"

namespace quenfel::cli {
namespace {

constexpr size_t kBmpHeaderBytes = 54;  // BITMAPFILEHEADER and BITMAPINFOHEADER

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

FingerprintFile Unusable(std::string problem) { return {FingerprintFileKind::kUnusable, std::move(problem)}; }

constexpr uint8_t kRecordIdentifier[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};

// A standard minutiae record, told ISO or ANSI by which length field equals the file's size.
FingerprintFile InspectRecord(const std::vector<uint8_t>& head, uintmax_t fileSize) {
  if (head.size() < 14) return Unusable("is a minutiae record too short to hold its length fields");
  if (Be32(head, 8) == fileSize) return {FingerprintFileKind::kIsoRecord, {}};
  if (Be16(head, 8) == fileSize || (Be16(head, 8) == 0 && Be32(head, 10) == fileSize))
    return {FingerprintFileKind::kAnsiRecord, {}};
  return Unusable("is a minutiae record whose length fields (ISO " + std::to_string(Be32(head, 8)) +
                  ", ANSI " + std::to_string(Be16(head, 8) != 0 ? Be16(head, 8) : Be32(head, 10)) +
                  ") do not equal its size (" + std::to_string(fileSize) +
                  " bytes): neither an ISO/IEC 19794-2:2005 nor an ANSI/INCITS 378-2004 record");
}

}  // namespace

FingerprintFile InspectFingerprintBytes(const std::vector<uint8_t>& head, uintmax_t fileSize) {
  // The identifier first: an ANSI record of 80 minutiae is 512 bytes long too.
  if (head.size() >= sizeof kRecordIdentifier &&
      std::equal(std::begin(kRecordIdentifier), std::end(kRecordIdentifier), head.begin()))
    return InspectRecord(head, fileSize);
  if (fileSize == kTemplateBytes) return {FingerprintFileKind::kTemplate, {}};
  const bool bmp = head.size() >= kBmpHeaderBytes && head[0] == 'B' && head[1] == 'M';
  if (!bmp) {
    return Unusable("is neither a 512-byte template file, a minutiae record nor a BMP image (" +
                    std::to_string(fileSize) + " bytes)");
  }
  const uint32_t pixelOffset = Le32(head, 10);
  const auto width = static_cast<int32_t>(Le32(head, 18));
  const auto height = static_cast<int32_t>(Le32(head, 22));
  const uint16_t bits = Le16(head, 28);
  const uint32_t compression = Le32(head, 30);
  if (width != 256 || (height != 304 && height != -304) || bits != 8) {
    return Unusable("is a " + std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
                    ", " + std::to_string(bits) + "-bit BMP; the scanner's images are 256 x 304, 8-bit grey");
  }
  if (compression != 0) return Unusable("is a compressed BMP; the driver reads uncompressed pixels only");
  if (height < 0)
    return Unusable("stores its rows top-down; the driver reads them bottom-up and would turn it over");
  if (static_cast<uintmax_t>(pixelOffset) + kImagePixelBytes != fileSize) {
    return Unusable("has " + std::to_string(fileSize) + " bytes where its pixels end at " +
                    std::to_string(static_cast<uintmax_t>(pixelOffset) + kImagePixelBytes) +
                    "; the driver reads the image from the end of the file");
  }
  return {FingerprintFileKind::kImage, {}};
}

FingerprintFile InspectFingerprintFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Unusable("does not exist or is not a file");
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return Unusable("cannot be read");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unusable("cannot be opened");
  std::vector<uint8_t> head(kBmpHeaderBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return InspectFingerprintBytes(head, size);
}

std::optional<TemplateFormat> ParseTemplateFormat(std::string_view name) {
  if (name == "vek") return TemplateFormat::kVek;
  if (name == "iso") return TemplateFormat::kIso;
  if (name == "ansi") return TemplateFormat::kAnsi;
  return std::nullopt;
}

const char* FormatDescription(TemplateFormat format) {
  switch (format) {
    case TemplateFormat::kIso:
      return "ISO/IEC 19794-2:2005 record";
    case TemplateFormat::kAnsi:
      return "ANSI/INCITS 378-2004 record";
    default:
      return "template";
  }
}

std::optional<int> RecordViewMinutiae(const std::vector<uint8_t>& record, TemplateFormat format) {
  size_t header = 24;
  if (format == TemplateFormat::kAnsi) {
    if (record.size() < 10) return std::nullopt;
    header = Be16(record, 8) == 0 ? 30 : 26;
  }
  if (record.size() < header + 4) return std::nullopt;
  return record[header + 3];
}

std::string RecordReadLine(const std::string& path, TemplateFormat format, int kept,
                           std::optional<int> stated) {
  const std::string read = path + ": read as an " + FormatDescription(format);
  if (stated && *stated > kept)
    return read + ", kept " + std::to_string(kept) + " of " + std::to_string(*stated) + " minutiae";
  return read + " (" + std::to_string(kept) + " minutiae)";
}

std::string RecordProblem(int32_t result) {
  switch (result) {
    case VEK_RECORD_TRUNCATED:
      return "is cut short: it holds fewer bytes than its header or record length says";
    case VEK_RECORD_NOT_A_RECORD:
      return "is not a minutiae record of this format and version";
    case VEK_RECORD_BAD_LENGTH:
      return "is damaged: its record length and its contents disagree";
    case VEK_RECORD_BAD_HEADER:
      return "is damaged: zero image size or resolution, no finger view, or a finger quality over 100";
    case VEK_RECORD_BAD_MINUTIA:
      return "is damaged: a minutia outside the record's image or with a field out of range";
    case VEK_RECORD_NO_SUCH_VIEW:
      return "holds no finger view";
    case VEK_RECORD_TOO_MANY_MINUTIAE:
      return "holds more minutiae than a template can (62)";
    case VEK_RECORD_TOO_LARGE:
      return "holds minutiae spread wider than the scanner's plate (256 x 304 px at 500 dpi)";
    case VEK_RECORD_NO_MEMORY:
      return "cannot be read: memory ran out";
    default:
      return "cannot be read (result " + std::to_string(result) + ")";
  }
}

bool IsValidEnrolName(std::string_view name, std::string& problem) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  };
  if (name.empty() || name.size() > 64) {
    problem = "a name has 1 to 64 characters";
  } else if (!std::all_of(name.begin(), name.end(), allowed)) {
    problem = "a name holds only letters, digits, '-', '_' and '.'";
  } else if (name.front() == '.') {
    problem = "a name does not start with '.'";
  } else {
    return true;
  }
  return false;
}

std::vector<std::string> ListGallery(const std::filesystem::path& gallery) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(gallery, error)) {
    const std::filesystem::path& path = entry.path();
    std::string problem;
    if (entry.is_regular_file(error) && path.extension() == ".tpl" &&
        IsValidEnrolName(path.stem().string(), problem)) {
      names.push_back(path.stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t ChooseConsensus(const std::vector<std::vector<int>>& scores) {
  size_t best = 0;
  long long bestSum = -1;
  for (size_t i = 0; i < scores.size(); ++i) {
    long long sum = 0;
    for (size_t j = 0; j < scores[i].size(); ++j)
      if (j != i) sum += scores[i][j];
    if (sum > bestSum) {
      bestSum = sum;
      best = i;
    }
  }
  return best;
}

TemplateSummary SummariseTemplate(const uint8_t* t) {
  // The algorithm library's layout: "VK", its format version, minutia count at 3, quality at 8.
  // Version 1 templates of earlier builds share the header and still load.
  if (t[0] != 'V' || t[1] != 'K' || t[2] < 1 || t[2] > VEK_TEMPLATE_VERSION) return {};
  return {true, t[3], t[8]};
}

}  // namespace quenfel::cli
