// The command `preview`: a top-level window whose handle goes to the driver, which places the live
// picture in it as a child window. The main thread runs the window's message loop and, on a timer,
// asks FPIsFingerOn for the title; the video renderer draws from its own thread.
#include <windows.h>

#include <cstdio>
#include <string>

#include "command_options.h"
#include "commands.h"
#include "quenfel.h"
#include "report.h"
#include "scanner_win.h"
#include "timing.h"

namespace quenfel::cli {
namespace {

constexpr const char* kWindowClass = "QuenfelPreviewWindow";
constexpr UINT_PTR kTitleTimer = 1;
constexpr UINT kTitleIntervalMs = 250;

// Closing the window ends the message loop only: the scanner is closed first (the driver takes its
// picture out of the window), then the window is destroyed.
LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The window and its class, destroyed and unregistered when the command ends.
class PreviewWindow {
 public:
  PreviewWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = PreviewProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    registered_ = RegisterClassA(&windowClass) != 0;
    // 640 x 480 outside: the driver sizes the picture to the window's outer rectangle.
    if (registered_) {
      handle_ = CreateWindowExA(0, kWindowClass, "Quenfel preview", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    }
  }
  ~PreviewWindow() {
    if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
    if (registered_) UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
  }
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  HWND Handle() const { return handle_; }

 private:
  bool registered_ = false;
  HWND handle_ = nullptr;
};

}  // namespace

int RunPreview(const Arguments& args) {
  std::string error;
  const std::optional<int> device = DeviceOption(args, error);
  const std::optional<double> seconds = args.Decimal("seconds", kDefaultPreviewSeconds, 0, 86400, error);
  if (!device || !seconds) return Report(kError, "preview", error);
  PreviewWindow window;
  if (!window.Handle()) return Report(kError, "preview", "cannot create the preview window");
  ShowWindow(window.Handle(), SW_SHOW);
  UpdateWindow(window.Handle());

  const std::unique_ptr<Scanner> scanner = Scanner::Open(*device, window.Handle(), error);
  if (!scanner) return Report(kError, "preview", error);
  if (*seconds > 0)
    std::printf("showing %s for %g s (close the window to stop)\n", scanner->Describe().c_str(), *seconds);
  else
    std::printf("showing %s until the window is closed\n", scanner->Describe().c_str());
  SetTimer(window.Handle(), kTitleTimer, kTitleIntervalMs, nullptr);

  const Stopwatch watch;
  const auto finished = [&] { return Interrupted() || (*seconds > 0 && watch.Seconds() >= *seconds); };
  int lastVerdict = -1;
  MSG message;
  for (;;) {
    // The time and Ctrl+C are looked at after every message: the finger test can take the driver's
    // 10 s, and the timer has queued its next message by then, so the queue alone might never empty.
    while (!finished() && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return kSuccess;
      if (message.message == WM_TIMER && message.hwnd == window.Handle()) {
        const int verdict = FPIsFingerOn();
        if (verdict == ScanTimeoutCode) {
          // A device that sent no frame for the driver's whole wait shows nothing: say so and end.
          SetWindowTextA(window.Handle(), "Quenfel preview: no frames");
          std::printf("%.1f s: no frames\n", watch.Seconds());
          return Report(kError, "preview", DescribeWait(WaitResult::kNoFrames, 0, true));
        }
        if (verdict != lastVerdict) {
          lastVerdict = verdict;
          const char* state = verdict == 1 ? "a finger on the plate" : "no finger";
          SetWindowTextA(window.Handle(), ("Quenfel preview: " + std::string(state)).c_str());
          std::printf("%.1f s: %s\n", watch.Seconds(), state);
        }
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (finished()) return kSuccess;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

}  // namespace quenfel::cli
