// Turns a hang into a failure. A TWatchdog guards the scope it lives in: when
// the scope has not ended within its limit, the watchdog prints what was being
// waited for and the stack of every thread of the process (through gdb when it
// is installed, else the kernel's view of each thread from /proc), then
// aborts. A blocked thread cannot be joined, so aborting is the only way out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quz::test {

// Seconds a guarded case may take: QUZ_WATCHDOG_SECONDS when set (a slow
// machine or a sanitizer run may need more), else `fallback`.
std::chrono::seconds WatchdogLimit(int fallback = 180);

// Prints the stack of every thread of this process to standard error.
void DumpAllThreadStacks();

class TWatchdog {
 public:
  // Starts watching; `what` names the work in the failure message.
  explicit TWatchdog(std::string what, std::chrono::seconds limit = WatchdogLimit());
  // Stops watching.
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  void Watch();

  const std::string what_;
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quz::test
