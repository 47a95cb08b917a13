// quenfel.exe run as a user runs it: exit statuses, messages and the files it writes, for the
// commands that need no scanner and for the refusals of those that do. The program and the DLLs lie
// beside this test; each test works in a scratch folder of its own. Test thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "fingerprint_picture.h"
#include "vek_algorithm.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

namespace quenfel::cli {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

fs::path TestDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(std::string(path, length)).parent_path();
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HANDLE InheritableFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

// A scratch folder for one test: the working directory of the runs, removed afterwards.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quenfel_cli_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  RunResult Quenfel(const std::string& arguments) {
    const fs::path outFile = dir_ / "stdout.txt", errFile = dir_ / "stderr.txt";
    HANDLE out = InheritableFile(outFile), err = InheritableFile(errFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command("\"");
    command.append((TestDirectory() / "quenfel.exe").string()).append("\" ").append(arguments);
    PROCESS_INFORMATION process{};
    RunResult run;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.string().c_str(),
                       &startup, &process)) {
      WaitForSingleObject(process.hProcess, 60'000);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      run.exitCode = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadText(outFile);
    run.err = ReadText(errFile);
    return run;
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // A sample print copied into the scratch folder (the sample files are read-only); false when absent.
  bool CopySample(const char* sample, const std::string& name, const char* set = "FVC2002_DB1_B") {
    const fs::path source = fs::path(QUENFEL_DATA_DIR) / set / sample;
    if (!fs::exists(source)) return false;
    const std::string bytes = ReadText(source);
    WriteFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path dir_;
};

// A 256 x 304 image file in the driver's layout, every pixel `grey`.
std::vector<uint8_t> UniformImageFile(uint8_t grey) {
  std::vector<uint8_t> file(1078 + 256 * 304, grey);
  std::fill(file.begin(), file.begin() + 1078, 0);
  file[0] = 'B';
  file[1] = 'M';
  file[10] = 1078 & 0xFF;
  file[11] = 1078 >> 8;
  file[14] = 40;
  file[18 + 1] = 1;       // width 256
  file[22] = 304 & 0xFF;  // height 304
  file[23] = 304 >> 8;
  file[26] = 1;
  file[28] = 8;
  return file;
}

struct ExitCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* stdoutPart;  // expected in stdout ("" for nothing in particular)
  const char* stderrPart;  // expected in stderr
};

class ExitStatusTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatusTest, ExitStatusAndMessage) {
  const ExitCase& c = GetParam();
  const RunResult run = Quenfel(c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_NE(run.out.find(c.stdoutPart), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.stderrPart), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatusTest,
    ::testing::Values(
        ExitCase{"no_command", "", 2, "", "usage: quenfel COMMAND"},
        ExitCase{"overview", "--help", 0, "commands:", ""},
        ExitCase{"help_of_a_command", "help verify", 0, "usage: quenfel verify NAME", ""},
        ExitCase{"unknown_command", "enrol alice", 2, "", "unknown command \"enrol\""},
        ExitCase{"unknown_option", "capture --colour red", 2, "", "unknown option --colour"},
        ExitCase{"missing_argument", "extract a.bmp", 2, "", "missing OUT"},
        ExitCase{"bad_number", "capture --device two", 2, "",
                 "--device expects a whole number from 1 to 1000"},
        ExitCase{"version", "version", 0, "ZR Scanner DLL Version 1.0", ""},
        ExitCase{"version_option", "--version", 0, "quenfel.exe ", ""},
        ExitCase{"extract_missing_image", "extract none.bmp out.tpl", 2, "", "none.bmp does not exist"},
        ExitCase{"match_missing_file", "match none.tpl none.tpl", 2, "", "none.tpl does not exist"},
        ExitCase{"enroll_unsafe_name", "enroll ..\\escape", 2, "", "is not a valid name"},
        ExitCase{"verify_not_enrolled", "verify nobody", 2, "", "\"nobody\" is not enrolled"},
        ExitCase{"identify_empty_gallery", "identify", 2, "", "no enrolled fingers in gallery"},
        ExitCase{"capture_without_such_scanner", "capture --device 1000", 2, "", "scanner"},
        ExitCase{"preview_bad_seconds", "preview --seconds -1", 2, "", "--seconds expects a number from 0"},
        ExitCase{"threshold_above_the_scores", "match a.tpl b.tpl --threshold 1001", 2, "",
                 "--threshold expects a whole number from 0 to 1000"},
        ExitCase{"threshold_negative", "verify alice --threshold -1", 2, "",
                 "--threshold expects a whole number from 0 to 1000"},
        ExitCase{"capture_to_an_empty_name", "capture --out \"\"", 2, "", "--out needs a file name"},
        ExitCase{"extract_unknown_format", "extract a.bmp out --format xml", 2, "",
                 "--format takes vek, iso or ansi (it was given \"xml\")"},
        ExitCase{"convert_without_format", "convert a.tpl b.iso", 2, "", "--format is needed"},
        ExitCase{"convert_missing_file", "convert none.iso b.tpl --format vek", 2, "",
                 "none.iso does not exist"},
        ExitCase{"enroll_into_an_empty_gallery_name", "enroll alice --gallery \"\"", 2, "",
                 "--gallery needs a folder name"}),
    [](const auto& info) { return info.param.name; });

// Both DLLs carry a version resource with the project's version (the tool's own is the same number),
// and the algorithm library states the template formats it writes and reads.
TEST_F(CliTest, VersionShowsBothDllsVersionResources) {
  const RunResult run = Quenfel("version");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string version = QUENFEL_PROJECT_VERSION;
  const std::string formats = "writes template format " + std::to_string(VEK_TEMPLATE_VERSION) +
                              ", reads formats " + std::to_string(VEK_TEMPLATE_OLDEST_VERSION) + "-" +
                              std::to_string(VEK_TEMPLATE_VERSION);
  for (const std::string& line :
       {"quenfel.exe " + version + "\r\n", "Quenfel.dll " + version + ": ZR Scanner DLL Version 1.0\r\n",
        "VEK_DLL_DORVE.dll " + version + ": " + formats + "\r\n",
        (TestDirectory() / "Quenfel.dll").string() + "\r\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing from:\n" << run.out;
  }
}

TEST_F(CliTest, EveryCommandHasHelp) {
  for (const CommandSpec& syntax : CommandSpecs()) {
    const RunResult run = Quenfel(std::string(syntax.name) + " --help");
    EXPECT_EQ(run.exitCode, 0) << syntax.name;
    EXPECT_EQ(run.out.rfind("usage: quenfel " + std::string(syntax.name), 0), 0u) << run.out;
  }
}

TEST_F(CliTest, ExtractRefusesImagesTheDriverWouldMisread) {
  std::vector<uint8_t> topDown = UniformImageFile(255);
  topDown[22] = static_cast<uint8_t>(-304 & 0xFF);
  topDown[23] = static_cast<uint8_t>((-304 >> 8) & 0xFF);
  topDown[24] = topDown[25] = 0xFF;
  WriteFile("top_down.bmp", topDown);
  std::vector<uint8_t> trailing = UniformImageFile(255);
  trailing.push_back(0);
  WriteFile("trailing.bmp", trailing);
  for (const char* name : {"top_down.bmp", "trailing.bmp"}) {
    const RunResult run = Quenfel(std::string("extract ") + name + " out.tpl");
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_FALSE(fs::exists(Path("out.tpl")));
  }
}

TEST_F(CliTest, BlankImageHasNoPrint) {
  WriteFile("blank.bmp", UniformImageFile(255));
  const RunResult run = Quenfel("extract blank.bmp blank.tpl");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("no usable fingerprint in blank.bmp"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("blank.tpl")));
  EXPECT_EQ(Quenfel("match blank.bmp blank.bmp").exitCode, 1);
}

TEST_F(CliTest, ExtractWritesATemplateThatMatchesItsImage) {
  const fs::path image = fs::path(QUENFEL_DATA_DIR) / "FVC2002_DB2_B" / "101_1.bmp";
  if (!fs::exists(image)) GTEST_SKIP() << "no sample images in " << QUENFEL_DATA_DIR;
  // Copied by content: the sample files are read-only, and the copy must go with the scratch folder.
  const std::string bytes = ReadText(image);
  WriteFile("finger.bmp", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const RunResult extract = Quenfel("extract finger.bmp finger.tpl");
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(fs::file_size(Path("finger.tpl")), 512u);
  EXPECT_NE(extract.out.find("written to finger.tpl"), std::string::npos) << extract.out;

  // A template against its own image, in either form: a match.
  const RunResult same = Quenfel("match finger.tpl finger.bmp");
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  EXPECT_NE(same.out.find(": match"), std::string::npos) << same.out;

  // The same template with one byte changed is no template: an error, not "no match".
  std::string damaged = ReadText(Path("finger.tpl"));
  damaged[40] = static_cast<char>(damaged[40] ^ 0x5A);
  WriteFile("damaged.tpl", std::vector<uint8_t>(damaged.begin(), damaged.end()));
  const RunResult broken = Quenfel("match finger.tpl damaged.tpl");
  EXPECT_EQ(broken.exitCode, 2) << broken.out << broken.err;
  EXPECT_NE(broken.err.find("damaged.tpl is not a valid template"), std::string::npos) << broken.err;
}

// An ISO/IEC 19794-2:2005 record of one view: `count` minutiae spread over the plate, alternately
// endings and bifurcations, in the formats' big-endian layout.
std::vector<uint8_t> SyntheticIsoRecord(int count) {
  std::vector<uint8_t> r = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
  const uint32_t length = 24 + 4 + 6 * count + 2;
  for (int shift : {24, 16, 8, 0}) r.push_back(static_cast<uint8_t>(length >> shift));
  for (uint16_t v : {0, 256, 304, 197, 197}) {
    r.push_back(static_cast<uint8_t>(v >> 8));
    r.push_back(static_cast<uint8_t>(v));
  }
  for (int v : {1, 0, 0, 0, 80, count}) r.push_back(static_cast<uint8_t>(v));
  for (int i = 0; i < count; ++i) {
    const int x = 30 + (i * 53) % 200, y = 30 + (i * 37) % 250;
    r.push_back(static_cast<uint8_t>((i % 2 ? 0x80 : 0x40) | x >> 8));
    r.push_back(static_cast<uint8_t>(x));
    r.push_back(static_cast<uint8_t>(y >> 8));
    r.push_back(static_cast<uint8_t>(y));
    r.push_back(static_cast<uint8_t>(i * 41));
    r.push_back(60);
  }
  r.push_back(0);
  r.push_back(0);
  return r;
}

uint32_t Be32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
  return v;
}

// A record made elsewhere: read as ISO by its length, converted to each format and matched.
TEST_F(CliTest, RecordsAreReadByTheirLengthAndConverted) {
  WriteFile("other.iso", SyntheticIsoRecord(24));
  const RunResult toTemplate = Quenfel("convert other.iso other.tpl --format vek");
  ASSERT_EQ(toTemplate.exitCode, 0) << toTemplate.err;
  EXPECT_NE(toTemplate.out.find("other.iso: read as an ISO/IEC 19794-2:2005 record (24 minutiae)"),
            std::string::npos)
      << toTemplate.out;
  EXPECT_EQ(fs::file_size(Path("other.tpl")), 512u);
  ASSERT_EQ(Quenfel("convert other.tpl other.ansi --format ansi").exitCode, 0);
  const std::string ansi = ReadText(Path("other.ansi"));
  ASSERT_EQ(ansi.size(), 32u + 6 * 24);
  EXPECT_EQ(static_cast<uint8_t>(ansi[8]) << 8 | static_cast<uint8_t>(ansi[9]),
            static_cast<int>(ansi.size()));
  // The ISO record written from the template is the one read (the angles map one to one).
  ASSERT_EQ(Quenfel("convert other.ansi back.iso --format iso").exitCode, 0);
  const RunResult match = Quenfel("match other.iso other.ansi");
  EXPECT_EQ(match.exitCode, 0) << match.out << match.err;
  EXPECT_NE(match.out.find("other.ansi: read as an ANSI/INCITS 378-2004 record (24 minutiae)"),
            std::string::npos)
      << match.out;
  EXPECT_NE(match.out.find(": match"), std::string::npos) << match.out;
  const std::string back = ReadText(Path("back.iso"));
  EXPECT_EQ(back.size(), 30u + 6 * 24);
  EXPECT_EQ(Be32At(back, 8), back.size());
  // A view of more minutiae than a template holds: read, and the tool says how many it kept.
  WriteFile("many.iso", SyntheticIsoRecord(70));
  const RunResult many = Quenfel("convert many.iso many.tpl --format vek");
  ASSERT_EQ(many.exitCode, 0) << many.out << many.err;
  EXPECT_NE(many.out.find("many.iso: read as an ISO/IEC 19794-2:2005 record, kept 62 of 70 minutiae"),
            std::string::npos)
      << many.out;
  EXPECT_EQ(fs::file_size(Path("many.tpl")), 512u);
}

// Records that cannot be read: errors that say why, and no file written.
TEST_F(CliTest, DamagedRecordsAreErrors) {
  std::vector<uint8_t> longer = SyntheticIsoRecord(10);
  longer.push_back(0);  // neither length field equals the size any more
  WriteFile("longer.iso", longer);
  std::vector<uint8_t> outside = SyntheticIsoRecord(10);
  outside[14] = 0;  // image width 100: minutiae lie beyond it
  outside[15] = 100;
  WriteFile("outside.iso", outside);
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"longer.iso", "do not equal its size (91 bytes)"},
                        Case{"outside.iso", "a minutia outside the record's image"}}) {
    const RunResult run = Quenfel(std::string("convert ") + c.file + " out.tpl --format vek");
    EXPECT_EQ(run.exitCode, 2) << c.file << run.out;
    EXPECT_NE(run.err.find(std::string(c.file) + " "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.tpl"))) << c.file;
  }
}

// A real print through each format: the records match the print's own template and image.
TEST_F(CliTest, ExtractWritesRecordsThatMatchTheirImage) {
  if (!CopySample("101_1.bmp", "finger.bmp", "FVC2002_DB2_B"))
    GTEST_SKIP() << "no sample images in " << QUENFEL_DATA_DIR;
  const RunResult iso = Quenfel("extract finger.bmp finger.iso --format iso");
  ASSERT_EQ(iso.exitCode, 0) << iso.err;
  EXPECT_NE(iso.out.find("written to finger.iso as an ISO/IEC 19794-2:2005 record"), std::string::npos)
      << iso.out;
  ASSERT_EQ(Quenfel("extract finger.bmp finger.ansi --format ansi").exitCode, 0);
  ASSERT_EQ(Quenfel("extract finger.bmp finger.tpl").exitCode, 0);
  for (const char* record : {"finger.iso", "finger.ansi"}) {
    const RunResult match = Quenfel(std::string("match ") + record + " finger.tpl");
    EXPECT_EQ(match.exitCode, 0) << record << match.out << match.err;
  }
  // The same minutiae, whichever way they went: ISO to ANSI gives the ANSI record extract wrote.
  ASSERT_EQ(Quenfel("convert finger.iso again.ansi --format ansi").exitCode, 0);
  EXPECT_EQ(ReadText(Path("again.ansi")), ReadText(Path("finger.ansi")));
}

// Template files that are not valid templates: errors where one file is named, and left out with a
// warning naming each where a gallery is searched, so that no other enrolled finger is lost.
TEST_F(CliTest, InvalidTemplatesAreErrorsOrLeftOutOfASearch) {
  // The algorithm's header ("VK", format 2, a minutia count) over bytes that are no template.
  std::vector<uint8_t> forged(512);
  for (size_t i = 0; i < forged.size(); ++i) forged[i] = static_cast<uint8_t>(i * 37 + 11);
  forged[0] = 'V';
  forged[1] = 'K';
  forged[2] = VEK_TEMPLATE_VERSION;
  forged[3] = 20;
  WriteFile("forged.tpl", forged);
  fs::create_directory(Path("gallery"));
  WriteFile("gallery/forged.tpl", forged);
  WriteFile("gallery/shorty.tpl", {1, 2, 3});

  const RunResult match = Quenfel("match forged.tpl forged.tpl");
  EXPECT_EQ(match.exitCode, 2) << match.out;
  EXPECT_NE(match.err.find("forged.tpl is not a valid template"), std::string::npos) << match.err;
  const RunResult verify = Quenfel("verify forged");
  EXPECT_EQ(verify.exitCode, 2) << verify.out;
  EXPECT_NE(verify.err.find("gallery\\forged.tpl is not a valid template"), std::string::npos) << verify.err;
  // Nothing valid is left to search: an error, after a warning for each file.
  const RunResult identify = Quenfel("identify");
  EXPECT_EQ(identify.exitCode, 2) << identify.out;
  EXPECT_NE(identify.err.find("warning: gallery\\forged.tpl is not a valid template"), std::string::npos)
      << identify.err;
  EXPECT_NE(identify.err.find("warning: gallery\\shorty.tpl is neither a 512-byte template"),
            std::string::npos)
      << identify.err;
  EXPECT_NE(identify.err.find("no valid enrolled template in gallery"), std::string::npos) << identify.err;
}

// enroll makes a missing gallery folder, but not the folders above it.
TEST_F(CliTest, EnrollRefusesAGalleryWhoseParentIsMissing) {
  const RunResult run = Quenfel("enroll alice --gallery missing\\deeper --device 1000");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("its parent folder missing does not exist"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("missing")));
  // One level is made only once something is enrolled: a failed open leaves no folder behind.
  const RunResult noScanner = Quenfel("enroll alice --gallery fresh --device 1000");
  EXPECT_EQ(noScanner.exitCode, 2);
  EXPECT_FALSE(fs::exists(Path("fresh")));
}

// --- quenfel show: pictures of prints, their minutiae and their pairs ---

// A decoded PNG, 3 bytes a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture ReadPng(const fs::path& path) {
  Picture picture;
  int channels = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load(path.string().c_str(), &picture.width, &picture.height, &channels, 3), stbi_image_free);
  if (!pixels) return {};
  picture.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(picture.width) * picture.height * 3);
  return picture;
}

// Pixel (x, y) of a 256 x 304 image file of the driver's layout (rows bottom-up, ending the file).
uint8_t FilePixel(const std::string& file, int x, int y) {
  return static_cast<uint8_t>(file[file.size() - static_cast<size_t>(y + 1) * 256 + static_cast<size_t>(x)]);
}

// The minutiae of a template file, read by its documented layout: x, y and type of each slot.
struct Minutia {
  int x, y;
  bool bifurcation;
};
std::vector<Minutia> MinutiaeOf(const std::string& featureTemplate) {
  std::vector<Minutia> minutiae;
  for (int k = 0; k < static_cast<uint8_t>(featureTemplate[3]); ++k) {
    const auto* slot = reinterpret_cast<const uint8_t*>(featureTemplate.data()) + 184 + 4 * k;
    const uint32_t bits = slot[0] | slot[1] << 8 | slot[2] << 16 | static_cast<uint32_t>(slot[3]) << 24;
    minutiae.push_back(
        {static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0x1FF), ((bits >> 25) & 1) != 0});
  }
  return minutiae;
}

bool Contains(const Picture& p, int rows, Rgb colour) {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) == colour) return true;
  return false;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  const double t = length2 == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

class ShowTest : public CliTest {
 protected:
  std::string TemplateOf(const std::string& image) {
    const RunResult run = Quenfel("extract " + image + " " + image + ".tpl");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadText(Path(image + ".tpl"));
  }
};

// The picture is the print at twice its size with the caption under it: every grey pixel is the
// image's own, most pixels are grey, and each minutia standing apart carries its type's colour.
TEST_F(ShowTest, DrawsTheMinutiaeOverTheUnchangedPrint) {
  if (!CopySample("101_1.bmp", "finger.bmp")) GTEST_SKIP() << "no sample images in " << QUENFEL_DATA_DIR;
  const RunResult run = Quenfel("show finger.bmp --out finger.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture picture = ReadPng(Path("finger.png"));
  ASSERT_EQ(picture.width, 2 * 256);
  ASSERT_EQ(picture.height, 2 * 304 + CaptionHeight(2));

  const std::string image = ReadText(Path("finger.bmp"));
  long grey = 0;
  for (int y = 0; y < 2 * 304; ++y) {
    for (int x = 0; x < 2 * 256; ++x) {
      const Rgb p = picture.At(x, y);
      if (p.r != p.g || p.g != p.b) continue;
      ++grey;
      ASSERT_EQ(p.r, FilePixel(image, x / 2, y / 2)) << "at " << x << ", " << y;
    }
  }
  EXPECT_GT(grey, 2 * 256 * 2 * 304 * 8 / 10) << "the marks cover too much of the print";

  const std::vector<Minutia> minutiae = MinutiaeOf(TemplateOf("finger.bmp"));
  EXPECT_NE(run.out.find(std::to_string(minutiae.size()) + " minutiae"), std::string::npos) << run.out;
  int checked = 0;
  for (const Minutia& m : minutiae) {
    const bool apart = std::none_of(minutiae.begin(), minutiae.end(), [&](const Minutia& o) {
      return &o != &m && std::abs(o.x - m.x) < 16 && std::abs(o.y - m.y) < 16;
    });
    if (!apart) continue;
    ++checked;
    EXPECT_EQ(picture.At(2 * m.x + 1, 2 * m.y + 1), m.bifurcation ? kBifurcationColour : kEndingColour)
        << "minutia at " << m.x << ", " << m.y;
  }
  EXPECT_GE(checked, 5);
  EXPECT_FALSE(Contains(picture, 2 * 304, kOrientationColour)) << "orientation drawn unasked";

  ASSERT_EQ(Quenfel("show finger.bmp --out field.png --orientation --scale 1").exitCode, 0);
  const Picture field = ReadPng(Path("field.png"));
  EXPECT_EQ(field.width, 256);
  EXPECT_TRUE(Contains(field, 304, kOrientationColour));
}

// Two impressions of one finger: one line per pair that Match2FpPairs reports, from the minutia in the
// first print to its partner in the second, and no other line; the score is Match2Fp's.
TEST_F(ShowTest, JoinsEveryPairTheLibraryReportsAndNothingElse) {
  if (!CopySample("101_1.bmp", "a.bmp") || !CopySample("101_2.bmp", "b.bmp"))
    GTEST_SKIP() << "no sample images in " << QUENFEL_DATA_DIR;
  std::string a = TemplateOf("a.bmp"), b = TemplateOf("b.bmp");
  const HMODULE library = LoadLibraryW((TestDirectory() / "VEK_DLL_DORVE.dll").c_str());
  ASSERT_NE(library, nullptr);
  using PairsFunction = int32_t(VEK_CALL*)(uint8_t*, uint8_t*, VekMinutiaPair*, int32_t*);
  using MatchFunction = int32_t(VEK_CALL*)(uint8_t*, uint8_t*);
  // Through void (*)(): the one function-pointer type that every other converts from without warning.
  const auto pairsOf =
      reinterpret_cast<PairsFunction>(reinterpret_cast<void (*)()>(GetProcAddress(library, "Match2FpPairs")));
  const auto match =
      reinterpret_cast<MatchFunction>(reinterpret_cast<void (*)()>(GetProcAddress(library, "Match2Fp")));
  ASSERT_TRUE(pairsOf && match);
  auto* ta = reinterpret_cast<uint8_t*>(a.data());
  auto* tb = reinterpret_cast<uint8_t*>(b.data());
  std::vector<VekMinutiaPair> pairs(VEK_MAX_MINUTIA_PAIRS);
  int32_t count = VEK_MAX_MINUTIA_PAIRS;
  const int score = pairsOf(ta, tb, pairs.data(), &count);
  EXPECT_EQ(score, match(ta, tb));
  ASSERT_GT(count, 3) << "two impressions of one finger";
  pairs.resize(static_cast<size_t>(count));

  const RunResult run = Quenfel("show a.bmp b.bmp --out pair.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("score " + std::to_string(score) + " "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(std::to_string(count) + " paired minutiae"), std::string::npos) << run.out;
  const Picture picture = ReadPng(Path("pair.png"));
  ASSERT_EQ(picture.width, SecondPrintLeft(2) + 2 * 256);
  const int rows = 2 * 304;

  const std::vector<Minutia> ma = MinutiaeOf(a), mb = MinutiaeOf(b);
  struct Segment {
    double ax, ay, bx, by;
  };
  std::vector<Segment> segments;
  for (const VekMinutiaPair& p : pairs) {
    const Minutia& from = ma[p.minutiaA];
    const Minutia& to = mb[p.minutiaB];
    segments.push_back(
        {2.0 * from.x + 1, 2.0 * from.y + 1, SecondPrintLeft(2) + 2.0 * to.x + 1, 2.0 * to.y + 1});
  }
  const auto magentaNear = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (picture.At(x + dx, y + dy) == kPairColour) return true;
    return false;
  };
  for (const Segment& s : segments) {
    const double length = std::hypot(s.bx - s.ax, s.by - s.ay);
    for (double d = 0; d <= length; d += 3) {
      const int x = static_cast<int>(std::lround(s.ax + (s.bx - s.ax) * d / length));
      const int y = static_cast<int>(std::lround(s.ay + (s.by - s.ay) * d / length));
      ASSERT_TRUE(magentaNear(x, y)) << "pair line broken at " << x << ", " << y;
    }
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!(picture.At(x, y) == kPairColour)) continue;
      const bool onALine = std::any_of(segments.begin(), segments.end(), [&](const Segment& s) {
        return DistanceToSegment(x, y, s.ax, s.ay, s.bx, s.by) <= 2.0;
      });
      ASSERT_TRUE(onALine) << "a line where no pair is, at " << x << ", " << y;
    }
  }
}

// Whatever leaves nothing to draw is an error that names the file, and no picture is written.
TEST_F(ShowTest, RefusesWhatGivesNoPicture) {
  WriteFile("blank.bmp", UniformImageFile(255));
  std::vector<uint8_t> cut = UniformImageFile(128);
  cut.resize(cut.size() - 100);
  WriteFile("cut.bmp", cut);
  std::vector<uint8_t> tpl(512, 0x5A);
  WriteFile("damaged.tpl", tpl);
  struct Case {
    const char* arguments;
    const char* message;
  };
  for (const Case& c :
       {Case{"show blank.bmp --out x.png", "no usable fingerprint in blank.bmp"},
        Case{"show cut.bmp --out x.png", "cut.bmp has 78802 bytes"},
        Case{"show damaged.tpl --out x.png", "damaged.tpl is a template, not an image"},
        Case{"show none.bmp --out x.png", "none.bmp does not exist"},
        Case{"show blank.bmp cut.bmp --out x.png", "blank.bmp"},
        Case{"show blank.bmp", "--out FILE.png is needed"},
        Case{"show blank.bmp --out x.png --scale 9", "--scale expects a whole number from 1 to 4"}}) {
    const RunResult run = Quenfel(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_FALSE(fs::exists(Path("x.png"))) << c.arguments;
  }
}

}  // namespace
}  // namespace quenfel::cli
