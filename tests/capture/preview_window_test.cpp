// The preview window of the graph build: a child of the host's window, a hidden window of the
// library's own when the host registered "MainWClass", or no window at all.
#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "fake_directshow.h"

namespace quenfel {
namespace {

using namespace fakes;

// A window class registered for the test's lifetime.
class WindowClass {
 public:
  explicit WindowClass(const char* name) : name_(name) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    registered_ = RegisterClassA(&windowClass) != 0;
  }
  ~WindowClass() {
    if (registered_) UnregisterClassA(name_, GetModuleHandleA(nullptr));
  }
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;
  bool Registered() const { return registered_; }

 private:
  const char* name_;
  bool registered_;
};

class PreviewWindow : public ::testing::Test {
 protected:
  ConfigFile config{nullptr};
  FakeWorld world;
  CaptureEngine engine;
};

TEST_F(PreviewWindow, HostWindowGetsAChildPreviewOfItsOuterSize) {
  WindowClass hostClass("QuenfelTestHost");
  HWND host = CreateWindowExA(0, "QuenfelTestHost", "host", WS_OVERLAPPEDWINDOW, 40, 30, 333, 222, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  if (host == nullptr) GTEST_SKIP() << "no display for a host window";
  RECT outer{};
  GetWindowRect(host, &outer);

  ASSERT_EQ(engine.BuildCaptureGraph(host), 1);
  EXPECT_EQ(Calls("Video "), (std::vector<std::string>{
                                 "Video put_Owner " + std::to_string(reinterpret_cast<OAHWND>(host)),
                                 "Video put_Left 0",
                                 "Video put_Top 0",
                                 "Video put_Width " + std::to_string(outer.right - outer.left),
                                 "Video put_Height " + std::to_string(outer.bottom - outer.top),
                                 "Video put_WindowStyle " + std::to_string(WS_CHILD | WS_CLIPSIBLINGS),
                                 "Video put_Visible -1",
                             }));
  EXPECT_EQ(engine.HiddenWindowHandle, nullptr);
  EXPECT_EQ(engine.HiddenWindow, nullptr);
  engine.Close();
  DestroyWindow(host);
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(PreviewWindow, WithoutHostWindowTheHostsMainWClassMakesAHiddenOwner) {
  WindowClass mainClass("MainWClass");
  ASSERT_TRUE(mainClass.Registered());
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  HWND made = engine.HiddenWindowHandle;
  if (made == nullptr) GTEST_SKIP() << "no display for the hidden window";

  ASSERT_NE(engine.HiddenWindow, nullptr);
  EXPECT_EQ(engine.HiddenWindow->Handle(), made);
  EXPECT_FALSE(IsWindowVisible(made));
  EXPECT_EQ(Calls("Video "), (std::vector<std::string>{
                                 "Video put_Owner " + std::to_string(reinterpret_cast<OAHWND>(made)),
                                 "Video put_Left 0",
                                 "Video put_Top 0",
                                 "Video put_Width 100",
                                 "Video put_Height 100",
                             }));
  char className[32] = {};
  GetClassNameA(made, className, sizeof className);
  EXPECT_STREQ(className, "MainWClass");
  char title[32] = {};
  GetWindowTextA(made, title, sizeof title);
  EXPECT_STREQ(title, "Sample");

  engine.TearDownCaptureGraph();
  EXPECT_TRUE(IsWindow(made)) << "the hidden window outlives the teardown";
  engine.Close();
  EXPECT_FALSE(IsWindow(made));
  EXPECT_EQ(engine.HiddenWindow, nullptr);
  EXPECT_EQ(engine.HiddenWindowHandle, made) << "the handle keeps its last value";
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

TEST_F(PreviewWindow, WithoutHostWindowOrClassThePreviewIsHiddenAndTheGraphRuns) {
  ASSERT_EQ(engine.BuildCaptureGraph(nullptr), 1);
  EXPECT_EQ(engine.HiddenWindowHandle, nullptr);
  EXPECT_EQ(engine.HiddenWindow, nullptr);
  EXPECT_EQ(Calls("Video "), (std::vector<std::string>{"Video put_Owner 0", "Video put_Visible 0",
                                                       "Video put_AutoShow 0", "Video put_WindowState 0"}));
  EXPECT_EQ(Calls("Run").size(), 1u);
  engine.Close();
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quenfel
