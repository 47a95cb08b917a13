// Host threads that own windows, against the COM fakes: a window procedure that the scanner lock's
// wait runs sees the host's floating-point modes; a call made from a message that the closing
// thread sent does not wait for that thread; a close on a thread other than the opener's neither
// sends the opener a message nor waits for it, and the opener finishes the rest; a window-owning
// waiter keeps its turn while it answers messages. The fake video window sends the messages the
// platform's would, so each interleaving is fixed by the test, not by timing. Test thread and the
// threads each test starts.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/scanner_lock.h"
#include "api/scanner_session.h"
#include "capture/capture_messages.h"
#include "capture/frame_ready_event.h"
#include "capture_test_support.h"
#include "fake_directshow.h"
#include "quenfel.h"

namespace quenfel {
namespace {

using namespace fakes;

constexpr UINT kProbe = WM_APP + 1;  // runs the probe window's action
constexpr DWORD kAnswerMs = 3'000;   // how long a sender waits for an answer before it gives up

// A message-only window of the calling thread whose procedure runs `action` for kProbe. Making it
// makes the thread a window thread.
class ProbeWindow {
 public:
  explicit ProbeWindow(std::function<void()> action = {}) : action_(std::move(action)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuenfelTestProbe";
    RegisterClassW(&windowClass);  // once per process; later calls fail harmlessly
    handle_ = CreateWindowExW(0, L"QuenfelTestProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ProbeWindow() { DestroyWindow(handle_); }
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;
  HWND handle() const { return handle_; }
  void SetAction(std::function<void()> action) { action_ = std::move(action); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ProbeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kProbe && self != nullptr) {
      if (self->action_) self->action_();
      return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  std::function<void()> action_;
  HWND handle_ = nullptr;
};

// Sends kProbe to `window` (another thread's) and waits at most kAnswerMs: true when answered.
bool Probe(HWND window) {
  DWORD_PTR reply = 0;
  return SendMessageTimeoutW(window, kProbe, 0, 0, SMTO_NORMAL, kAnswerMs, &reply) != 0;
}

// A thread with a probe window and a message loop, as a host's window thread.
class WindowThread {
 public:
  explicit WindowThread(std::function<void()> action) {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, action, made] {
      ProbeWindow window(action);
      handle_ = window.handle();
      threadId_ = GetCurrentThreadId();
      SetEvent(made);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
  }
  ~WindowThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;
  HWND handle() const { return handle_; }

 private:
  HWND handle_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

// Dispatches everything waiting in this thread's queue.
void DispatchQueued() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

struct FloatingPointState {
  uint16_t x87Control = 0;
  uint32_t mxcsr = 0;
};

FloatingPointState CurrentModes() {
  FloatingPointState state;
  __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
  __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
  return state;
}

void SetModes(uint16_t x87Control, uint32_t mxcsr) {
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(x87Control));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
}

class HostThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    world.videoWindow.onPut = nullptr;
    CloseScanner();
    DispatchQueued();
    EXPECT_EQ(HeldMembers(Engine()), 0u);
    EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
  }
  ConfigFile config{nullptr};
  FakeWorld world;
};

// A host at 24-bit x87 precision rounding toward zero, with SSE flushing to zero and rounding toward
// zero, waits for the lock in QFReadFingerFromSensor while another thread holds it; a message sent
// to it meanwhile runs its window procedure, which must see those modes, not the library's.
TEST_F(HostThreads, AWindowProcedureRunWhileWaitingForTheLockSeesTheHostsModes) {
  constexpr uint16_t kHostX87 = 0x0C7F;
  constexpr uint32_t kHostMxcsr = 0xFF80;
  FloatingPointState seen;
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ProbeWindow window([&] {
    seen = CurrentModes();
    SetEvent(letGo);
  });
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    const ScannerLock lock;
    // Runs on the test thread as soon as it waits for the lock: it dispatches no message before.
    SendNotifyMessageW(window.handle(), kProbe, 0, 0);
    SetEvent(holding);
    WaitForSingleObject(letGo, 10'000);
  });
  WaitForSingleObject(holding, INFINITE);
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES);
  SetModes(kHostX87, kHostMxcsr);
  const int32_t read = QFReadFingerFromSensor(image.data());
  const FloatingPointState after = CurrentModes();
  SetModes(0x037F, 0x1F80);
  holder.join();
  CloseHandle(holding);
  CloseHandle(letGo);
  EXPECT_EQ(read, ScanTimeoutCode) << "the scanner is closed";
  EXPECT_EQ(seen.x87Control, kHostX87) << std::hex << seen.x87Control;
  EXPECT_EQ(seen.mxcsr & ~0x3Fu, kHostMxcsr) << std::hex << seen.mxcsr;
  EXPECT_EQ(after.x87Control, kHostX87);
  EXPECT_EQ(after.mxcsr & ~0x3Fu, kHostMxcsr);
}

// The closing thread's teardown sends a message to a host window thread (as the platform does to
// the thread of the window that holds the preview) and waits for the answer; that window's
// procedure calls FPIsFingerOn. The call must answer at once instead of waiting for the lock the
// closing thread holds.
TEST_F(HostThreads, ACallFromAMessageTheClosingThreadSentAnswersAtOnce) {
  std::atomic<int> fingerOn{-1};
  WindowThread host([&] { fingerOn = FPIsFingerOn(); });
  ASSERT_EQ(OpenScanner(nullptr), 1);
  bool answered = false;
  world.videoWindow.onPut = [&](const std::string& entry) {
    if (entry == "Video put_Visible 0") answered = Probe(host.handle());
  };
  EXPECT_EQ(CloseScanner(), 1);
  world.videoWindow.onPut = nullptr;
  EXPECT_TRUE(answered) << "the window procedure waited for the lock the closing thread holds";
  EXPECT_EQ(fingerOn, ScanTimeoutCode);
  EXPECT_EQ(Reports(), std::vector<std::string>{capture_messages::kRefusedInSentMessage});
}

// The opener (this thread) waits for a thread that closes, without dispatching messages, as a
// console host joining a worker does. Giving up the video window from the closing thread would
// send this thread a message and wait for it; the close must not, and must still leave the scanner
// closed: graph stopped, event gone. The rest waits for the opener, which finishes it when it next
// dispatches its messages or opens or closes.
struct OpenerFinishCase {
  const char* name;
  std::function<void()> finish;
};

class HostThreadsOpenerFinishes : public HostThreads,
                                  public ::testing::WithParamInterface<OpenerFinishCase> {};

TEST_P(HostThreadsOpenerFinishes, ACloseOnAnotherThreadLeavesTheWindowWorkToTheOpener) {
  ProbeWindow opened;  // stands for the video window the opener made
  ASSERT_EQ(OpenScanner(nullptr), 1);
  CallLog().clear();
  bool answered = true;
  world.videoWindow.onPut = [&](const std::string&) { answered = answered && Probe(opened.handle()); };
  std::thread closer([] { EXPECT_EQ(CloseScanner(), 1); });
  closer.join();  // dispatches nothing
  world.videoWindow.onPut = nullptr;
  EXPECT_TRUE(answered) << "the close waited for the opening thread";
  EXPECT_EQ(CallLog(), std::vector<std::string>{"Stop"}) << "the close did only the stop";
  EXPECT_FALSE(FrameReadyEventExists());
  EXPECT_EQ(HeldMembers(Engine()), 0u);
  std::vector<uint8_t> image(QUENFEL_IMAGE_BYTES);
  EXPECT_EQ(QFReadFingerFromSensor(image.data()), ScanTimeoutCode);

  GetParam().finish();
  EXPECT_EQ(Calls("Video "), (std::vector<std::string>{"Video put_Visible 0", "Video put_Owner 0"}));
  EXPECT_EQ(world.Leaks(), std::vector<std::string>{});
  ASSERT_EQ(OpenScanner(nullptr), 1) << "a later open works";
}

INSTANTIATE_TEST_SUITE_P(Ways, HostThreadsOpenerFinishes,
                         ::testing::Values(OpenerFinishCase{"DispatchingItsMessages", DispatchQueued},
                                           OpenerFinishCase{"ClosingAgain", [] { CloseScanner(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window-owning thread lined up for the lock answers a message sent to it while it waits, and
// still gets its turn before a thread that came after it.
TEST_F(HostThreads, AWindowThreadAnswersWhileWaitingAndKeepsItsTurn) {
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const char* name) {
    const std::lock_guard guard(orderMutex);
    order.push_back(name);
  };
  std::atomic<HWND> waiterWindow{nullptr};
  std::atomic<int> answers{0};
  std::thread windowWaiter, plainWaiter;
  bool answered = false;
  {
    const ScannerLock held;
    windowWaiter = std::thread([&] {
      ProbeWindow window([&] { ++answers; });
      waiterWindow = window.handle();
      const ScannerLock lock;
      note("window thread");
    });
    while (ScannerLockWaiters() != 1) Sleep(1);
    plainWaiter = std::thread([&] {
      const ScannerLock lock;
      note("plain thread");
    });
    while (ScannerLockWaiters() != 2) Sleep(1);
    answered = Probe(waiterWindow);
  }
  windowWaiter.join();
  plainWaiter.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"window thread", "plain thread"}));
}

}  // namespace
}  // namespace quenfel
