// The scanner lock's order with real threads: each waiter is lined up behind the one before it
// (the test waits until the lock counts it), then the holder lets go and the order in which they
// got the lock is compared with the order they asked for it. Built to run under ThreadSanitizer too.
// Test thread and the waiters it starts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/scanner_lock.h"

namespace quenfel {
namespace {

using Call = ScannerCall;

// Threads that each take the lock once for `call` and note their name when they hold it.
class Waiters {
 public:
  ~Waiters() {
    for (auto& thread : threads_) thread.join();
  }
  // Starts one and returns once it waits for the lock.
  void LineUp(const std::string& name, Call call) {
    const size_t before = ScannerLockWaiters();
    threads_.emplace_back([this, name, call] {
      const ScannerLock lock(call);
      ASSERT_TRUE(lock.Held());
      Note(name);
    });
    while (ScannerLockWaiters() == before) std::this_thread::yield();
  }
  void Note(const std::string& name) {
    const std::lock_guard guard(mutex_);
    served_.push_back(name);
  }
  std::vector<std::string> Served() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    const std::lock_guard guard(mutex_);
    return served_;
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<std::string> served_;
};

struct OrderCase {
  const char* name;
  std::vector<std::pair<std::string, Call>> arrivals;  // in the order they start waiting
  std::vector<std::string> served;
};

class ScannerLockOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ScannerLockOrder, WaitersAreServedInTheirTurn) {
  Waiters waiters;
  {
    const ScannerLock held(Call::kCapture);
    ASSERT_TRUE(held.Held());
    for (const auto& [name, call] : GetParam().arrivals) waiters.LineUp(name, call);
  }
  EXPECT_EQ(waiters.Served(), GetParam().served);
  EXPECT_EQ(ScannerLockWaiters(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerLockOrder,
    ::testing::Values(
        OrderCase{
            "CapturesInArrivalOrder",
            {{"a", Call::kCapture}, {"b", Call::kCapture}, {"c", Call::kCapture}, {"d", Call::kCapture}},
            {"a", "b", "c", "d"}},
        OrderCase{"OpensQueueLikeCaptures",
                  {{"a", Call::kCapture}, {"open", Call::kOpen}, {"b", Call::kCapture}},
                  {"a", "open", "b"}},
        OrderCase{"ACloseGoesAheadOfWaitingCaptures",
                  {{"a", Call::kCapture}, {"b", Call::kCapture}, {"close", Call::kClose}},
                  {"close", "a", "b"}},
        OrderCase{"ClosesKeepTheirOwnOrder",
                  {{"a", Call::kCapture},
                   {"close1", Call::kClose},
                   {"open", Call::kOpen},
                   {"close2", Call::kClose}},
                  {"close1", "close2", "a", "open"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The unfairness a host saw: a thread capturing back to back let the lock go and took it again
// before a woken waiter ran. The lock now passes straight to the waiter, and the thread that let
// go queues behind it.
TEST(ScannerLock, AThreadThatLetsGoAndAsksAgainComesBehindTheOneWaiting) {
  Waiters waiters;
  {
    const ScannerLock first(Call::kCapture);
    waiters.LineUp("waiter", Call::kCapture);
  }
  {
    const ScannerLock again(Call::kCapture);
    ASSERT_TRUE(again.Held());
    waiters.Note("again");
  }
  EXPECT_EQ(waiters.Served(), (std::vector<std::string>{"waiter", "again"}));
}

TEST(ScannerLock, TheHoldingThreadDoesNotWaitForItself) {
  const ScannerLock outer(Call::kCapture);
  ASSERT_TRUE(outer.Held());
  const ScannerLock nested(Call::kClose);
  EXPECT_FALSE(nested.Held());
  EXPECT_EQ(ScannerLockWaiters(), 0u);
}

}  // namespace
}  // namespace quenfel
