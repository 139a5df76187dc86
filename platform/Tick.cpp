// Millisecond tick count from the monotonic clock.
#include "Tick.h"

#include <chrono>

namespace quz {

uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace quz
