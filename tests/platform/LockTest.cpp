// The re-entrant lock: nesting on one thread, exclusion between threads under
// contention (the waiting path), and TryEnter.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "Lock.h"

namespace quz {
namespace {

TEST(CriticalSectionTest, NestsOnOneThreadAndFreesOnlyAtTheLastLeave) {
  TCriticalSection lock;
  lock.Enter();
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
  lock.Leave();
  // Still held once: another thread may not have it.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.TryEnter(); }).get());
  lock.Leave();
  std::promise<bool> got;
  std::promise<void> release;
  std::thread other([&] {
    const bool entered = lock.TryEnter();
    got.set_value(entered);
    release.get_future().wait();
    if (entered) lock.Leave();
  });
  EXPECT_TRUE(got.get_future().get());
  // The other thread holds it now and this one is refused until it leaves.
  EXPECT_FALSE(lock.TryEnter());
  release.set_value();
  other.join();
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
}

TEST(CriticalSectionTest, KeepsThreadsOutOfEachOthersNestedSections) {
  TCriticalSection lock;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  // Plain words: only the lock keeps the threads' updates apart. Inside the
  // section a second thread is never seen (inside goes 0 -> 1 -> 0).
  long counter = 0;
  int inside = 0;
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard outer(lock);
        if (++inside != 1) overlap = true;
        {
          std::lock_guard inner(lock);
          ++counter;
          if (i % 64 == 0) std::this_thread::yield();
        }
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
}  // namespace quz
