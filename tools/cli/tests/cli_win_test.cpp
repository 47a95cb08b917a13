// quenfel.exe run as a user runs it: exit statuses, messages and the files it writes, for the
// commands that need no scanner and for the refusals of those that do. The program and the DLLs lie
// beside this test; each test works in a scratch folder of its own. Test thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"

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
        ExitCase{"missing_argument", "extract a.bmp", 2, "", "missing OUT.tpl"},
        ExitCase{"bad_number", "capture --device two", 2, "",
                 "--device expects a whole number from 1 to 1000"},
        ExitCase{"version", "version", 0, "Quenfel.dll: ZR Scanner DLL Version 1.0", ""},
        ExitCase{"version_option", "--version", 0, "quenfel.exe ", ""},
        ExitCase{"extract_missing_image", "extract none.bmp out.tpl", 2, "", "none.bmp does not exist"},
        ExitCase{"match_missing_file", "match none.tpl none.tpl", 2, "", "none.tpl does not exist"},
        ExitCase{"enroll_unsafe_name", "enroll ..\\escape", 2, "", "is not a valid name"},
        ExitCase{"verify_not_enrolled", "verify nobody", 2, "", "\"nobody\" is not enrolled"},
        ExitCase{"identify_empty_gallery", "identify", 2, "", "no enrolled fingers in gallery"},
        ExitCase{"capture_without_such_scanner", "capture --device 1000", 2, "", "scanner"},
        ExitCase{"preview_bad_seconds", "preview --seconds -1", 2, "", "--seconds expects a number from 0"}),
    [](const auto& info) { return info.param.name; });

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

  // A template against its own image, in either form: a match; above every possible score: none.
  const RunResult same = Quenfel("match finger.tpl finger.bmp");
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  EXPECT_NE(same.out.find(": match"), std::string::npos) << same.out;
  const RunResult strict = Quenfel("match finger.tpl finger.tpl --threshold 100000");
  EXPECT_EQ(strict.exitCode, 1) << strict.out;
  EXPECT_NE(strict.out.find("no match"), std::string::npos);
}

}  // namespace
}  // namespace quenfel::cli
