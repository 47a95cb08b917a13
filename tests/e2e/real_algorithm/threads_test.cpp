// A host that calls the scanner exports from several threads at once: an open racing a close at
// spread delays, two closes at once, a capture racing a close, and four threads capturing at once
// with every export that captures. Each must end without a crash or a hang, and every capture that
// reports success must hold the exact image. Test thread and the threads each test starts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "reference_pipeline.h"
#include "scanner_fixture.h"

namespace quenfel::e2e {
namespace {

constexpr DWORD kNoHangMs = 15'000;  // more than one capture's 10 s: a close may wait for one

// Runs every function on a thread of its own, all released together; true when all have returned
// within `limitMs`. Threads still running then are left to the process's end. This thread, which
// opened the scanner and so owns the preview's video window, dispatches its messages meanwhile, as a
// host's window thread does.
bool RunTogether(std::vector<std::function<void()>> work, DWORD limitMs) {
  std::atomic<int> ready{0}, done{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (auto& function : work)
    threads.emplace_back([&, function] {
      ++ready;
      while (!go) std::this_thread::yield();
      function();
      ++done;
    });
  while (ready < int(work.size())) std::this_thread::yield();
  go = true;
  const double until = NowMs() + limitMs;
  while (done < int(work.size()) && NowMs() < until) PumpMessages(5);
  const bool finished = done == int(work.size());
  for (auto& thread : threads) {
    if (finished) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  return finished;
}

// Rows of a saved image file, top row first (the file stores them bottom-up behind 1,078 bytes).
FingerImage StoredImage(const std::string& path) {
  const auto bytes = quenfel::testing::ReadBytes(path);
  FingerImage stored;
  if (bytes.size() != size_t(QUENFEL_IMAGE_FILE_BYTES)) return stored;
  stored.resize(QUENFEL_IMAGE_BYTES);
  for (int row = 0; row < 304; ++row)
    std::copy_n(&bytes[1078 + size_t(303 - row) * 256], 256, &stored[size_t(row) * 256]);
  return stored;
}

class ScannerThreads : public ScannerTest {
 protected:
  // A device showing a known frame, and the image the pipeline makes of it.
  FingerImage UseFrameDevice() {
    const BgrImage file = NoiseImage(320, 240, 21);
    SetDevices(
        {Device{"Talvora Virtual Scanner", {{"FrameFile", Scratch("frame.bmp")}, {"FrameRate", 60u}}}});
    WriteBmp24(Scratch("frame.bmp"), file);
    return ExpectedFingerImage(file);
  }
};

// The open and the close come in either order; whichever comes last decides, and the scanner is
// then usable again: a capture gives the exact image once opened, and a closed one ends at once.
TEST_F(ScannerThreads, OpenRacingCloseAtSpreadDelays) {
  const FingerImage expected = UseFrameDevice();
  int openedLast = 0, closedLast = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The close from 40 ms before the open to 36 ms after it: before, during and after the build.
    const int delayMs = (trial % 20) * 4 - 40;
    std::atomic<int32_t> opened{-1};
    ASSERT_TRUE(RunTogether({[&] {
                               if (delayMs < 0) Sleep(DWORD(-delayMs));
                               opened = Driver().QFInitDevEx(nullptr, 1);
                             },
                             [&] {
                               if (delayMs > 0) Sleep(DWORD(delayMs));
                               Driver().QFReleaseDev();
                             }},
                            kNoHangMs))
        << "trial " << trial;
    ASSERT_EQ(opened, 1) << "trial " << trial;
    FingerImage image = BlankImage();
    const int32_t read = Driver().QFReadFingerFromSensor(image.data());
    if (read == 1) {
      ++openedLast;
      EXPECT_EQ(image, expected) << "trial " << trial;
    } else {
      ++closedLast;
      EXPECT_EQ(read, ScanTimeoutCode) << "trial " << trial;
    }
    EXPECT_EQ(Driver().QFReleaseDev(), 1);
  }
  std::printf("open racing close: %d trials ended open, %d closed\n", openedLast, closedLast);
  FingerImage image = BlankImage();
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  ASSERT_EQ(Driver().QFReadFingerFromSensor(image.data()), 1);
  EXPECT_EQ(image, expected);
}

TEST_F(ScannerThreads, TwoClosesAtOnceBothReturn) {
  UseFrameDevice();
  for (int trial = 0; trial < 10; ++trial) {
    ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
    std::atomic<int32_t> released{0};
    ASSERT_TRUE(
        RunTogether({[&] { released = Driver().QFReleaseDev(); }, [] { Driver().FPRelease(); }}, kNoHangMs))
        << "trial " << trial;
    EXPECT_EQ(released, 1);
    FingerImage image = BlankImage();
    const double start = NowMs();
    EXPECT_EQ(Driver().QFReadFingerFromSensor(image.data()), ScanTimeoutCode) << "closed after both";
    EXPECT_LT(NowMs() - start, 1'000.0);
  }
}

// A capture in progress makes the close wait for it: the capture gives the exact image, or, when
// the close came first, the timeout result at once. Never a success with another image.
TEST_F(ScannerThreads, ACaptureRacingACloseIsWholeOrNone) {
  const FingerImage expected = UseFrameDevice();
  for (int trial = 0; trial < 20; ++trial) {
    ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
    FingerImage image = BlankImage();
    std::atomic<int32_t> read{-1};
    ASSERT_TRUE(RunTogether({[&] { read = Driver().QFReadFingerFromSensor(image.data()); },
                             [&] {
                               Sleep(DWORD(trial % 10) * 3);
                               Driver().QFReleaseDev();
                             }},
                            kNoHangMs));
    if (read == 1) {
      EXPECT_EQ(image, expected) << "trial " << trial;
    } else {
      EXPECT_EQ(read, ScanTimeoutCode) << "trial " << trial;
    }
  }
}

// Two threads capturing back to back take turns (each gets a fair share of the captures), and a
// close made meanwhile goes ahead of them: it waits only for the capture in progress.
TEST_F(ScannerThreads, ACloseAmongThreadsCapturingBackToBackWaitsOnlyForTheCaptureInProgress) {
  UseFrameDevice();
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  constexpr double kCaptureForMs = 8'000;  // the capturing threads give up by then
  std::atomic<int> captures[2] = {0, 0};
  std::atomic<double> closeMs{-1};
  auto capture = [&](int which) {
    const double until = NowMs() + kCaptureForMs;
    FingerImage image = BlankImage();
    while (NowMs() < until && Driver().QFReadFingerFromSensor(image.data()) == 1) ++captures[which];
  };
  ASSERT_TRUE(RunTogether({[&] { capture(0); }, [&] { capture(1); },
                           [&] {
                             Sleep(1'000);
                             const double start = NowMs();
                             Driver().QFReleaseDev();
                             closeMs = NowMs() - start;
                           }},
                          kNoHangMs));
  std::printf("captures before the close: %d and %d; the close took %.0f ms\n", captures[0].load(),
              captures[1].load(), closeMs.load());
  EXPECT_LT(closeMs, 1'000.0) << "the close waited for more than the capture in progress";
  const int total = captures[0] + captures[1];
  EXPECT_GT(captures[0] * 4, total) << "one thread got nearly every turn";
  EXPECT_GT(captures[1] * 4, total) << "one thread got nearly every turn";
}

// On a device that never delivers, a close made while a capture waits for its frame waits for that
// capture, which gives up after its 10 s, and then closes: it waits no longer than the capture.
TEST_F(ScannerThreads, ACloseWaitsForACaptureAtMostItsTimeout) {
  SetDevices({Device{"Talvora Stalled Scanner", {{"Stalled", 1u}}}});
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  std::atomic<int32_t> read{-1};
  std::atomic<double> closeMs{-1};
  ASSERT_TRUE(RunTogether({[&] {
                             FingerImage image = BlankImage();
                             read = Driver().QFReadFingerFromSensor(image.data());
                           },
                           [&] {
                             Sleep(500);  // the capture is waiting by now
                             const double start = NowMs();
                             Driver().QFReleaseDev();
                             closeMs = NowMs() - start;
                           }},
                          kNoHangMs));
  EXPECT_EQ(read, ScanTimeoutCode);
  EXPECT_GT(closeMs, 8'000.0) << "the close did not wait for the capture";
  EXPECT_LT(closeMs, 10'500.0) << "the close waited longer than the capture's timeout";
}

// In a child (a hang there is caught by the time limit): the thread that opened the scanner, and
// so owns the preview's video window, asks for a capture while another thread closes. When the
// close comes first, the capture waits for it; the close leaves the window work to this thread and
// does not wait for it.
TEST(ThreadsChild, TheOpeningThreadWaitsWhileAnotherCloses) {
  if (std::getenv("QUENFEL_E2E_THREADS_CHILD") == nullptr) GTEST_SKIP() << "runs only as a child";
  int closedFirst = 0;
  for (int trial = 0; trial < 12; ++trial) {
    ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      Driver().QFReleaseDev();
      closed = true;
    });
    if (trial % 2 == 1) Sleep(2);  // let the close take the lock first
    FingerImage image = BlankImage();
    const int32_t read = Driver().QFReadFingerFromSensor(image.data());
    EXPECT_TRUE(read == 1 || read == ScanTimeoutCode) << read;
    if (read == ScanTimeoutCode) ++closedFirst;
    while (!closed) PumpMessages(5);  // a window thread's own wait keeps its messages flowing
    closer.join();
  }
  std::printf("the close came first in %d of 12 trials\n", closedFirst);
}

TEST_F(ScannerThreads, TheOpeningThreadWaitingForTheLockDoesNotBlockACloseElsewhere) {
  UseFrameDevice();
  const ChildOutcome child =
      RunThisProgram("ThreadsChild.TheOpeningThreadWaitsWhileAnotherCloses",
                     {{"QUENFEL_E2E_THREADS_CHILD", "1"}}, Scratch("child.out"), 60'000);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << "hung:\n" << child.output;
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// The host's window procedure of "MainWClass" runs when the library makes and destroys its hidden
// window. It runs without the scanner lock: a procedure that has another thread call the library
// and waits for it does not hang (here: FPIsFingerOn, waited for up to 3 s).
std::atomic<int> WindowProcedureCalls{0};
std::atomic<int> WindowProcedureCallsAnswered{0};

LRESULT CALLBACK CallingWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE || message == WM_DESTROY) {
    ++WindowProcedureCalls;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::thread([answered] {
      Driver().FPIsFingerOn();
      *answered = true;
    }).detach();
    const double until = NowMs() + 3'000;
    while (!*answered && NowMs() < until) Sleep(5);
    if (*answered) ++WindowProcedureCallsAnswered;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(ScannerThreads, TheHostsWindowProcedureRunsWithoutTheLock) {
  UseFrameDevice();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CallingWindowProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "MainWClass";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  WindowProcedureCalls = 0;
  WindowProcedureCallsAnswered = 0;
  const int32_t opened = Driver().QFInitDev(nullptr);
  const int32_t closed = Driver().QFReleaseDev();
  UnregisterClassA("MainWClass", GetModuleHandleA(nullptr));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);
  if (WindowProcedureCalls == 0) GTEST_SKIP() << "no window could be made here";
  EXPECT_EQ(WindowProcedureCalls, 2) << "made once, destroyed once";
  EXPECT_EQ(WindowProcedureCallsAnswered, int(WindowProcedureCalls));
}

// The windows of this thread of the given class (top-level ones, and message-only ones).
struct ClassSearch {
  const char* windowClass;
  int found;
};

BOOL CALLBACK CountOfClass(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ClassSearch*>(data);
  if (ClassOf(window) == search->windowClass) ++search->found;
  return TRUE;
}

int WindowsOfThisThread(const char* windowClass) {
  ClassSearch search{windowClass, 0};
  EnumThreadWindows(GetCurrentThreadId(), CountOfClass, reinterpret_cast<LPARAM>(&search));
  for (HWND window = nullptr;
       (window = FindWindowExA(HWND_MESSAGE, window, windowClass, nullptr)) != nullptr;) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) ++search.found;
  }
  return search.found;
}

// Closes on a thread of its own; Wait gives it `limitMs` without dispatching this thread's messages,
// as a console host joining a worker does, and then (when it has not returned) dispatches them
// until it does, so that the test can go on.
class CloseElsewhere {
 public:
  CloseElsewhere() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] {
      const double start = NowMs();
      Driver().QFReleaseDev();
      closeMs_ = NowMs() - start;
      SetEvent(done_);
    });
  }
  ~CloseElsewhere() { CloseHandle(done_); }
  bool ReturnedWithoutDispatching(DWORD limitMs) {
    const bool returned = WaitForSingleObject(done_, limitMs) == WAIT_OBJECT_0;
    while (WaitForSingleObject(done_, 0) != WAIT_OBJECT_0) PumpMessages(5);
    thread_.join();
    return returned;
  }
  double closeMs() const { return closeMs_; }

 private:
  HANDLE done_;
  std::atomic<double> closeMs_{-1};
  std::thread thread_;
};

// The opener waits for the closing thread without dispatching messages. The close returns all the
// same, in about the time a close takes, and leaves the scanner closed; the graph's windows, which
// only this thread may destroy, go when it next dispatches its messages; a later open works.
TEST_F(ScannerThreads, ACloseOnAWorkerReturnsWhileTheOpenerWaitsWithoutDispatching) {
  const FingerImage expected = UseFrameDevice();
  for (int trial = 0; trial < 3; ++trial) {
    ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
    CloseElsewhere close;
    ASSERT_TRUE(close.ReturnedWithoutDispatching(5'000))
        << "trial " << trial << ": the close waited for the opening thread to dispatch its messages";
    EXPECT_LT(close.closeMs(), 2'000.0) << "trial " << trial;
    FingerImage image = BlankImage();
    const double start = NowMs();
    EXPECT_EQ(Driver().QFReadFingerFromSensor(image.data()), ScanTimeoutCode) << "closed";
    EXPECT_LT(NowMs() - start, 1'000.0);
  }
  PumpMessages(100);
  EXPECT_EQ(WindowsOfThisThread("QuenfelGraphHandOver"), 0);
  FingerImage image = BlankImage();
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  ASSERT_EQ(Driver().QFReadFingerFromSensor(image.data()), 1);
  EXPECT_EQ(image, expected);
}

// Opened here without a host window, with the host's MainWClass registered, and closed on another
// thread three times: the hidden windows are this thread's and only it can destroy them; none may
// be left once it has dispatched its messages.
TEST_F(ScannerThreads, OpensHereAndClosesElsewhereLeaveNoHiddenWindow) {
  UseFrameDevice();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "MainWClass";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
    EXPECT_EQ(WindowsOfThisThread("MainWClass"), 1) << "cycle " << cycle;
    CloseElsewhere close;
    close.ReturnedWithoutDispatching(0);  // dispatches at once, as a window thread would
  }
  PumpMessages(100);
  const int hidden = WindowsOfThisThread("MainWClass");
  const int handOver = WindowsOfThisThread("QuenfelGraphHandOver");
  UnregisterClassA("MainWClass", GetModuleHandleA(nullptr));
  EXPECT_EQ(hidden, 0) << "hidden windows left behind";
  EXPECT_EQ(handOver, 0);
}

// A thread that opens and ends: its windows went with it, and the close that comes later on this
// thread releases the stopped graph at once (nobody else would). Compared with threads that open,
// close and end (each such thread keeps what the platform keeps for a thread that initialised COM
// and ended), it leaves nothing more behind.
TEST_F(ScannerThreads, AGraphWhoseOpenerHasEndedIsReleasedByTheClose) {
  UseFrameDevice();
  auto closedThere = [] {
    std::thread opener([] {
      Driver().QFInitDev(nullptr);
      Driver().QFReleaseDev();
    });
    opener.join();
  };
  auto closedHere = [] {
    std::thread opener([] { Driver().QFInitDev(nullptr); });
    opener.join();
    Driver().QFReleaseDev();
  };
  auto growth = [](const std::function<void()>& cycle) {
    for (int warmUp = 0; warmUp < 2; ++warmUp) cycle();
    const ProcessResources before = MeasureResources();
    for (int trial = 0; trial < 10; ++trial) cycle();
    PumpMessages(100);
    const ProcessResources after = MeasureResources();
    return std::make_pair(after.handles - before.handles, after.threads - before.threads);
  };
  const auto there = growth(closedThere);
  const auto here = growth(closedHere);
  std::printf(
      "10 cycles closed by the opener: %+ld handles, %+ld threads; closed here after it ended: %+ld "
      "handles, %+ld threads\n",
      there.first, there.second, here.first, here.second);
  EXPECT_LE(here.first, there.first + 2) << "stopped graphs kept";
  EXPECT_LE(here.second, there.second);
  FingerImage image = BlankImage();
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  EXPECT_EQ(Driver().QFReadFingerFromSensor(image.data()), 1);
}

// Four threads capturing at once, each with every capturing export in turn, with a finger lying
// still on the plate (one impression for the whole test).
TEST_F(ScannerThreads, FourThreadsCapturingAtOnceGetExactImages) {
  SetDevices({Device{"Talvora Virtual Scanner",
                     {{"Synthetic", 5u}, {"FramesPerImage", 1'000'000u}, {"FrameRate", 60u}}}});
  ASSERT_EQ(Driver().QFInitDev(nullptr), 1);
  FingerImage expected = BlankImage();
  ASSERT_EQ(Driver().QFReadFingerFromSensor(expected.data()), 1);
  FingerImage again = BlankImage();
  ASSERT_EQ(Driver().QFReadFingerFromSensor(again.data()), 1);
  ASSERT_EQ(again, expected) << "the device must show the same picture in every frame";
  ASSERT_EQ(Driver().FPIsFingerOn(), 1) << "the synthetic finger must count as a finger";

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  auto fail = [&](int thread, const std::string& what) {
    std::lock_guard lock(failuresMutex);
    failures.push_back("thread " + std::to_string(thread) + ": " + what);
  };
  std::vector<std::function<void()>> work;
  for (int t = 0; t < kThreads; ++t) {
    work.push_back([&, t] {
      std::string path = Scratch("thread" + std::to_string(t) + ".bmp");
      for (int round = 0; round < kRounds; ++round) {
        FingerImage image = BlankImage();
        const int32_t read = Driver().QFReadFingerFromSensor(image.data());
        if (read != 1) fail(t, "QFReadFingerFromSensor returned " + std::to_string(read));
        if (image != expected) fail(t, "QFReadFingerFromSensor gave another image");
        const int on = Driver().FPIsFingerOn();
        if (on != 1) fail(t, "FPIsFingerOn returned " + std::to_string(on));
        image = BlankImage();
        if (!Driver().FPGetImage(image.data())) fail(t, "FPGetImage returned false");
        if (image != expected) fail(t, "FPGetImage gave another image");
        if (!Driver().FPGetImagetoFile(reinterpret_cast<unsigned char*>(path.data())))
          fail(t, "FPGetImagetoFile returned false");
        if (StoredImage(path) != expected) fail(t, "FPGetImagetoFile wrote another image");
      }
    });
  }
  const double start = NowMs();
  ASSERT_TRUE(RunTogether(std::move(work), 120'000));
  std::printf("%d threads x %d rounds of 4 captures: %.0f ms\n", kThreads, kRounds, NowMs() - start);
  std::string all;
  for (const auto& failure : failures) all += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << all;
}

}  // namespace
}  // namespace quenfel::e2e
