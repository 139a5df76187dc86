// A re-entrant lock in the shape of the class library's critical section: the
// thread that holds it may enter it again and must leave it as often.
//
// A fetched row takes four of these (statement, transaction, database, client
// library) and a blob read several more, so an uncontended enter and leave is
// what counts: one compare-and-swap in, one exchange out, about 15
// instructions a pair where a recursive pthread mutex costs about 80. A
// contended enter waits on the lock word (a futex on Linux) and a leave wakes
// one waiter only when one said it waits. Where the standard library has no
// waiting on an atomic (the Windows builds), a recursive mutex serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace quz {

#if defined(__cpp_lib_atomic_wait) && !defined(_WIN32)

class TCriticalSection {
 public:
  void Enter() {
    if (TryEnter()) [[likely]]
      return;
    WaitForLock();
    owner_.store(ThisThread(), std::memory_order_relaxed);
    depth_ = 1;
  }

  void Leave() {
    if (--depth_ != 0) [[unlikely]]
      return;
    owner_.store(kNoThread, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]]
      WakeWaiter();
  }

  bool TryEnter() {
    const uintptr_t self = ThisThread();
    uint32_t expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed)) [[likely]] {
      owner_.store(self, std::memory_order_relaxed);
      depth_ = 1;
      return true;
    }
    // Held: by this thread, when it finds its own id (only this thread ever
    // stores its own id, so a relaxed load that sees it is this thread's own
    // store).
    if (owner_.load(std::memory_order_relaxed) != self) return false;
    ++depth_;
    return true;
  }

  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  // Held, and a thread may be waiting: the leave must wake one.
  static constexpr uint32_t kContended = 2;
  static constexpr uintptr_t kNoThread = 0;

  // A word unique to each running thread, never 0: the thread's control
  // block, which on x86-64 is the thread pointer itself (one register read
  // instead of a call).
  static uintptr_t ThisThread() noexcept {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
  }

  // The waits and wakes are out of line, so that the uncontended enter and
  // leave stay small and straight where they are inlined.
  [[gnu::noinline]] void WakeWaiter() { state_.notify_one(); }
  [[gnu::noinline]] void WaitForLock() {
    // Marking the word contended before each wait makes the holder's leave
    // wake a waiter; a thread that wins this way keeps it marked, which at
    // worst costs one needless wake.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree)
      state_.wait(kContended, std::memory_order_relaxed);
  }

  std::atomic<uint32_t> state_{kFree};
  std::atomic<uintptr_t> owner_{kNoThread};
  // Written and read by the holder only.
  uint32_t depth_ = 0;
};

#else

class TCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

#endif

}  // namespace quz
