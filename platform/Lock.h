// A re-entrant lock in the shape of the class library's critical section: the
// thread that holds it may enter it again and must leave it as often.
#pragma once

#include <mutex>

namespace quz {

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

}  // namespace quz
