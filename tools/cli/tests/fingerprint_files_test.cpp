// What quenfel.exe accepts as image and template files, enrolment names, the gallery listing, the
// choice of the enrolled impression and the template summary. Test thread.
#include "fingerprint_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vek_algorithm.h"

namespace quenfel::cli {
namespace {

// The first 54 bytes of a BMP with the given fields; the file size is given separately.
std::vector<uint8_t> BmpHead(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                             uint32_t offset) {
  std::vector<uint8_t> h(54, 0);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  h[26] = 1;
  h[28] = static_cast<uint8_t>(bits);
  put32(30, compression);
  return h;
}

// The first 14 bytes of a minutiae record: identifier, version, then `length` as the bytes 8..13.
std::vector<uint8_t> RecordHead(std::vector<uint8_t> length) {
  std::vector<uint8_t> h = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
  length.resize(6, 0x11);  // what follows the length field: other header bytes
  h.insert(h.end(), length.begin(), length.end());
  return h;
}

struct InspectCase {
  const char* name;
  std::vector<uint8_t> head;
  uintmax_t size;
  FingerprintFileKind kind;
  const char* problemPart;  // a piece of the expected problem text
};

class InspectTest : public ::testing::TestWithParam<InspectCase> {};

TEST_P(InspectTest, SaysWhatTheFileIs) {
  const InspectCase& c = GetParam();
  const FingerprintFile file = InspectFingerprintBytes(c.head, c.size);
  EXPECT_EQ(file.kind, c.kind);
  EXPECT_NE(file.problem.find(c.problemPart), std::string::npos) << file.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InspectTest,
    ::testing::Values(
        InspectCase{"driver_image", BmpHead(256, 304, 8, 0, 1078), 78'902, FingerprintFileKind::kImage, ""},
        InspectCase{"short_palette_image", BmpHead(256, 304, 8, 0, 54 + 4 * 16), 54 + 4 * 16 + 77'824,
                    FingerprintFileKind::kImage, ""},
        InspectCase{"template", {}, 512, FingerprintFileKind::kTemplate, ""},
        InspectCase{"template_sized_bmp_is_template", BmpHead(256, 304, 8, 0, 1078), 512,
                    FingerprintFileKind::kTemplate, ""},
        InspectCase{"short_template", {}, 500, FingerprintFileKind::kUnusable, "neither a 512-byte template"},
        InspectCase{"trailing_bytes", BmpHead(256, 304, 8, 0, 1078), 78'903, FingerprintFileKind::kUnusable,
                    "from the end of the file"},
        InspectCase{"truncated", BmpHead(256, 304, 8, 0, 1078), 78'000, FingerprintFileKind::kUnusable,
                    "pixels end at 78902"},
        InspectCase{"top_down", BmpHead(256, -304, 8, 0, 1078), 78'902, FingerprintFileKind::kUnusable,
                    "top-down"},
        InspectCase{"other_size", BmpHead(320, 240, 8, 0, 1078), 77'878, FingerprintFileKind::kUnusable,
                    "320 x 240, 8-bit"},
        InspectCase{"colour", BmpHead(256, 304, 24, 0, 54), 54 + 233'472, FingerprintFileKind::kUnusable,
                    "24-bit"},
        InspectCase{"compressed", BmpHead(256, 304, 8, 1, 1078), 78'902, FingerprintFileKind::kUnusable,
                    "compressed"},
        InspectCase{"not_bmp", std::vector<uint8_t>(54, 'x'), 78'902, FingerprintFileKind::kUnusable,
                    "neither a 512-byte template"},
        InspectCase{"tiny_file", {'B', 'M'}, 2, FingerprintFileKind::kUnusable, "neither"},
        // Minutiae records: which length field equals the file's size says ISO or ANSI.
        InspectCase{"iso_record", RecordHead({0, 0, 0, 42}), 42, FingerprintFileKind::kIsoRecord, ""},
        InspectCase{"ansi_record", RecordHead({0, 44}), 44, FingerprintFileKind::kAnsiRecord, ""},
        InspectCase{"ansi_six_byte_length", RecordHead({0, 0, 0, 1, 0, 4}), 65'540,
                    FingerprintFileKind::kAnsiRecord, ""},
        InspectCase{"ansi_record_of_512_bytes", RecordHead({2, 0}), 512, FingerprintFileKind::kAnsiRecord,
                    ""},
        InspectCase{"record_of_another_length", RecordHead({0, 0, 0, 42}), 43, FingerprintFileKind::kUnusable,
                    "do not equal its size (43 bytes)"},
        InspectCase{"record_too_short",
                    {'F', 'M', 'R', 0, ' ', '2', '0', 0, 0, 10},
                    10,
                    FingerprintFileKind::kUnusable,
                    "too short"}),
    [](const auto& info) { return info.param.name; });

TEST(TemplateFormatTest, NamesAndRecordProblems) {
  EXPECT_EQ(ParseTemplateFormat("vek"), TemplateFormat::kVek);
  EXPECT_EQ(ParseTemplateFormat("iso"), TemplateFormat::kIso);
  EXPECT_EQ(ParseTemplateFormat("ansi"), TemplateFormat::kAnsi);
  EXPECT_EQ(ParseTemplateFormat("ISO"), std::nullopt);
  EXPECT_EQ(ParseTemplateFormat(""), std::nullopt);
  // Every refusal the library gives has its own reason.
  std::vector<std::string> reasons;
  for (int32_t r = VEK_RECORD_TRUNCATED; r >= VEK_RECORD_NO_MEMORY; --r) {
    const std::string reason = RecordProblem(r);
    EXPECT_EQ(reason.find("result"), std::string::npos) << r;
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), reason), 0) << reason;
    reasons.push_back(reason);
  }
}

// The view's own count is read from where each format's header puts it, and the line printed after
// reading says when the template kept fewer.
TEST(RecordReadTest, ViewCountAndTheLineThatReportsIt) {
  const auto record = [](std::vector<uint8_t> length, size_t viewAt, uint8_t count) {
    std::vector<uint8_t> r = RecordHead(std::move(length));
    r.resize(viewAt + 4, 0);
    r[viewAt + 3] = count;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TemplateFormat format;
    std::optional<int> stated;
  };
  const Case cases[] = {
      {"iso", record({0, 0, 1, 0}, 24, 57), TemplateFormat::kIso, 57},
      {"ansi", record({1, 0}, 26, 80), TemplateFormat::kAnsi, 80},
      {"ansi with the 6-byte length", record({0, 0, 0, 1, 0, 0}, 30, 99), TemplateFormat::kAnsi, 99},
      {"iso cut before the view", RecordHead({0, 0, 0, 42}), TemplateFormat::kIso, std::nullopt},
      {"ansi cut inside its length", std::vector<uint8_t>{'F', 'M', 'R', 0, ' ', '2', '0', 0, 0},
       TemplateFormat::kAnsi, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordViewMinutiae(c.bytes, c.format), c.stated) << c.name;

  EXPECT_EQ(RecordReadLine("a.iso", TemplateFormat::kIso, 41, 57),
            "a.iso: read as an ISO/IEC 19794-2:2005 record, kept 41 of 57 minutiae");
  EXPECT_EQ(RecordReadLine("a.ansi", TemplateFormat::kAnsi, 24, 24),
            "a.ansi: read as an ANSI/INCITS 378-2004 record (24 minutiae)");
  EXPECT_EQ(RecordReadLine("a.iso", TemplateFormat::kIso, 24, std::nullopt),
            "a.iso: read as an ISO/IEC 19794-2:2005 record (24 minutiae)");
}

TEST(InspectFileTest, MissingFileIsUnusable) {
  const FingerprintFile file = InspectFingerprintFile("/nonexistent/quenfel/finger.bmp");
  EXPECT_EQ(file.kind, FingerprintFileKind::kUnusable);
  EXPECT_EQ(file.problem, "does not exist or is not a file");
}

struct NameCase {
  const char* name;
  std::string value;
  bool valid;
};

class EnrolNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EnrolNameTest, AcceptsOnlyPlainFileNames) {
  std::string problem;
  EXPECT_EQ(IsValidEnrolName(GetParam().value, problem), GetParam().valid) << problem;
  EXPECT_EQ(problem.empty(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnrolNameTest,
                         ::testing::Values(NameCase{"plain", "alice", true},
                                           NameCase{"punctuation", "a-b_c.2", true},
                                           NameCase{"longest", std::string(64, 'a'), true},
                                           NameCase{"too_long", std::string(65, 'a'), false},
                                           NameCase{"empty", "", false}, NameCase{"parent", "..", false},
                                           NameCase{"hidden", ".a", false}, NameCase{"slash", "a/b", false},
                                           NameCase{"backslash", "..\\b", false},
                                           NameCase{"drive", "c:x", false}, NameCase{"space", "a b", false},
                                           NameCase{"non_ascii", "\xc3\xa9", false}),
                         [](const auto& info) { return info.param.name; });

TEST(GalleryTest, ListsTemplatesSortedAndSkipsEverythingElse) {
  const auto dir = std::filesystem::temp_directory_path() / "quenfel_cli_gallery_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub.tpl");
  for (const char* file : {"bob.tpl", "alice.tpl", "carol.bmp", "notes.txt", "bad name.tpl"})
    std::ofstream(dir / file) << "x";
  EXPECT_EQ(ListGallery(dir), (std::vector<std::string>{"alice", "bob"}));
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(ListGallery(dir).empty());
}

TEST(ConsensusTest, KeepsTheImpressionThatAgreesBestWithTheOthers) {
  // Impression 1 is of another finger: 0 and 2 agree, and 2 agrees a little better with the rest.
  EXPECT_EQ(ChooseConsensus({{0, 20, 500}, {20, 0, 30}, {520, 30, 0}}), 2u);
  EXPECT_EQ(ChooseConsensus({{0, 100}, {100, 0}}), 0u);  // a tie: the first
  EXPECT_EQ(ChooseConsensus({{0}}), 0u);
}

TEST(TemplateSummaryTest, ReadsTheAlgorithmHeaderOnly) {
  uint8_t t[kTemplateBytes] = {'V', 'K', VEK_TEMPLATE_VERSION, 31, 0, 0, 0, 0, 87};
  const TemplateSummary known = SummariseTemplate(t);
  EXPECT_TRUE(known.known);
  EXPECT_EQ(known.minutiae, 31);
  EXPECT_EQ(known.quality, 87);
  t[2] = VEK_TEMPLATE_VERSION + 1;  // a later format version
  EXPECT_FALSE(SummariseTemplate(t).known);
}

}  // namespace
}  // namespace quenfel::cli
