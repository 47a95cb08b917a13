// The capture code's messages as a host developer sees them: in the debugger output (collected here
// the way a debugger sees it, from the DBG_PRINTEXCEPTION_C that OutputDebugStringA raises), and in
// the diagnostics log that quenfel.ini may name. Also through Quenfel.dll, whose results stay as
// they were. Test thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/capture_messages.h"
#include "capture/diagnostics_log.h"
#include "driver_test_support.h"

namespace quenfel {
namespace {

using testing::ExeDirectory;
using testing::ScopedConfig;
using testing::ScratchDirectory;
namespace fs = std::filesystem;
namespace msg = capture_messages;

// The debugger output of this thread while it lives, as a debugger would receive it.
class DebugOutput {
 public:
  DebugOutput() : thread_(GetCurrentThreadId()) {
    Current() = this;
    handler_ = AddVectoredExceptionHandler(1, Collect);
  }
  ~DebugOutput() {
    RemoveVectoredExceptionHandler(handler_);
    Current() = nullptr;
  }
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;
  const std::vector<std::string>& Strings() const { return strings_; }

 private:
  static DebugOutput*& Current() {
    static DebugOutput* current = nullptr;
    return current;
  }
  static LONG CALLBACK Collect(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    DebugOutput* self = Current();
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 && self != nullptr &&
        GetCurrentThreadId() == self->thread_) {
      self->strings_.emplace_back(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;  // the platform's own handling goes on (DebugView still sees it)
  }
  DWORD thread_;
  PVOID handler_ = nullptr;
  std::vector<std::string> strings_;
};

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> bytes = testing::ReadBytes(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// "2026-12-25 16:36:15.123 pid 42 " before each line of the log.
const std::regex kLogLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} pid (\d+) (.*))");

std::vector<std::string> LogLines(const fs::path& path) {
  std::vector<std::string> lines;
  const std::string text = ReadText(path);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the log ends in the middle of a line";
  return lines;
}

TEST(CaptureDiagnostics, MessagesGoToTheDebuggerOutputWithTheFailingStatus) {
  ScopedConfig config("");
  DebugOutput output;
  ReportCaptureError(msg::kRenderStream, VFW_E_CANNOT_CONNECT);
  ReportCaptureError(msg::kNoCaptureDevice);
  EXPECT_EQ(output.Strings(),
            (std::vector<std::string>{"Quenfel: Can't build the graph (HRESULT 0x80040217)\n",
                                      std::string("Quenfel: ") + msg::kNoCaptureDevice + "\n"}));
}

TEST(CaptureDiagnostics, TheLogGetsTheSameLinesWithTimeAndProcess) {
  ScratchDirectory scratch;
  const fs::path log = scratch.PathOf("quenfel.log");
  testing::WriteBytes(log.string(), {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\r', '\n'});
  ScopedConfig config("[Diagnostics]\r\nLogFile=" + log.string() + "\r\n");
  ReportCaptureError(msg::kRunGraph, E_FAIL);
  ReportCaptureError(msg::kNoProcAmp, E_NOINTERFACE);

  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier");  // appended, never rewritten
  const char* expected[] = {"Quenfel: Could not run graph (HRESULT 0x80004005)",
                            "Quenfel: Query Interface IAMVideoProcAmp failed! (HRESULT 0x80004002)"};
  for (int i = 0; i < 2; ++i) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[i + 1], parts, kLogLine)) << lines[i + 1];
    EXPECT_EQ(std::stoul(parts[1].str()), GetCurrentProcessId());
    EXPECT_EQ(parts[2].str(), expected[i]);
  }
}

struct LogPlace {
  const char* what;
  std::string logFile;       // the LogFile value; an empty string: no [Diagnostics] section
  std::string expectedFile;  // the one file written, in the scratch folder or the relative one; empty: none
};

std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

// Where the log is: relative names count from the folder of quenfel.ini (beside the test program),
// not from the current directory (the scratch folder).
TEST(CaptureDiagnostics, TheLogIsWhereTheConfigurationSays) {
  ScratchDirectory scratch;
  const fs::path beside = fs::path(ExeDirectory()) / "diagnostics_test_logs";
  fs::remove_all(beside);
  fs::create_directories(beside);
  const LogPlace cases[] = {
      {"no log named", "", ""},
      {"relative to the ini's folder", "diagnostics_test_logs\\relative.log",
       (beside / "relative.log").string()},
      {"absolute", scratch.PathOf("absolute.log"), scratch.PathOf("absolute.log")},
      {"forward slashes", fs::path(scratch.PathOf("forward.log")).generic_string(),
       scratch.PathOf("forward.log")},
      {"a folder that does not exist", scratch.PathOf("missing\\folder.log"), ""},
      {"a folder in place of a file", scratch.Path(), ""},
      // Longer than a path may be: nothing is written, rather than to a name cut short.
      {"too long a name", scratch.PathOf(std::string(300, 'x') + ".log"), ""},
  };
  for (const LogPlace& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {fs::path(scratch.Path()), beside})
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    ScopedConfig config(c.logFile.empty() ? "[Adjust]\r\nAdjust=1\r\n"
                                          : "[Diagnostics]\r\nLogFile=" + c.logFile + "\r\n");
    ReportCaptureError(msg::kRunGraph, E_FAIL);
    std::vector<std::string> files = FilesUnder(scratch.Path());
    for (std::string& file : FilesUnder(beside)) files.push_back(std::move(file));
    EXPECT_EQ(files, c.expectedFile.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{fs::path(c.expectedFile).string()});
  }
  fs::remove_all(beside);
}

TEST(CaptureDiagnostics, AFullLogIsMovedAsideBeforeTheNextLine) {
  ScratchDirectory scratch;
  const fs::path log = scratch.PathOf("full.log"), old = scratch.PathOf("full.log.old");
  testing::WriteBytes(old.string(), {'o', 'l', 'd', 'e', 's', 't'});
  testing::WriteBytes(log.string(), std::vector<uint8_t>(kDiagnosticsLogLimitBytes - 1, 'a'));
  ScopedConfig config("[Diagnostics]\r\nLogFile=" + log.string() + "\r\n");

  ReportCaptureError(msg::kRunGraph, E_FAIL);  // below the limit: appended
  const uintmax_t filled = fs::file_size(log);
  EXPECT_GT(filled, kDiagnosticsLogLimitBytes);
  ReportCaptureError(msg::kSetFilterGraph, E_FAIL);  // at the limit: moved aside, a new log begun

  EXPECT_EQ(fs::file_size(old), filled);  // the older one replaced
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Quenfel: SetGraph failed"), std::string::npos) << lines[0];
}

// Two writers find the log full at once. The second, run while the first has seen it full and not
// yet moved it, moves it aside and begins a new log; the first then finds the name holding another
// file and writes to it, instead of moving the new log over the history.
TEST(CaptureDiagnostics, WritersThatFindTheLogFullAtOnceKeepItsHistory) {
  ScratchDirectory scratch;
  static std::string log;
  log = scratch.PathOf("shared.log");
  const fs::path old = log + ".old";
  testing::WriteBytes(old.string(), {'o', 'l', 'd', 'e', 's', 't'});
  testing::WriteBytes(log, std::vector<uint8_t>(kDiagnosticsLogLimitBytes + 10, 'h'));
  const auto secondWriter = [](void*) { AppendEntryToLog(log.c_str(), "second\r\n", 8, nullptr, nullptr); };
  AppendEntryToLog(log.c_str(), "first\r\n", 7, secondWriter, nullptr);
  EXPECT_EQ(fs::file_size(old), kDiagnosticsLogLimitBytes + 10) << "the history is in .old";
  EXPECT_EQ(ReadText(log), "second\r\nfirst\r\n");
}

// Through the DLL as a host loads it: the open fails as before (no scanner here), and says why.
TEST(CaptureDiagnostics, AFailedOpenOfTheDllSaysWhyAndStillFails) {
  ScratchDirectory scratch;
  const fs::path log = scratch.PathOf("open.log");
  ScopedConfig config("[Diagnostics]\r\nLogFile=" + log.string() + "\r\n");
  const auto open = testing::Export<int32_t(WINAPI*)(HWND, int32_t)>("QFInitDevEx");
  const auto release = testing::Export<int32_t(WINAPI*)()>("QFReleaseDev");
  ASSERT_NE(open, nullptr);
  std::vector<std::string> strings;
  {
    DebugOutput output;
    EXPECT_EQ(open(nullptr, 1), 0);
    strings = output.Strings();
  }
  EXPECT_EQ(release(), 1);
  // The driver's own text, then its reason in a line of its own: no scanner is registered here.
  const std::string expected = std::string("Quenfel: ") + msg::kNoCaptureDevice;
  const std::string reason =
      "Quenfel: There is no scanner 1: no scanner is attached (no video-input device "
      "has \"Talvora\" in its name)";
  ASSERT_GE(strings.size(), 2u);
  EXPECT_EQ(strings[strings.size() - 2], expected + "\n");
  EXPECT_EQ(strings.back(), reason + "\n");
  const std::string text = ReadText(log);
  EXPECT_NE(text.find(expected + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(reason + "\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quenfel
