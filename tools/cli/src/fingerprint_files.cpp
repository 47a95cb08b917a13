// Checks of fingerprint files and of the enrolment gallery (see fingerprint_files.h). Main thread.
#include "fingerprint_files.h"

#include "vek_algorithm.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace quenfel::cli {
namespace {

constexpr size_t kBmpHeaderBytes = 54;  // BITMAPFILEHEADER and BITMAPINFOHEADER

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

FingerprintFile Unusable(std::string problem) { return {FingerprintFileKind::kUnusable, std::move(problem)}; }

}  // namespace

FingerprintFile InspectFingerprintBytes(const std::vector<uint8_t>& head, uintmax_t fileSize) {
  if (fileSize == kTemplateBytes) return {FingerprintFileKind::kTemplate, {}};
  const bool bmp = head.size() >= kBmpHeaderBytes && head[0] == 'B' && head[1] == 'M';
  if (!bmp) {
    return Unusable("is neither a 512-byte template file nor a BMP image (" + std::to_string(fileSize) +
                    " bytes)");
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
