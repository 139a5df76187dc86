// Millisecond tick count from the monotonic clock, or from a replaced source.
#include "Tick.h"

#include <chrono>

namespace quz {

namespace {
TTickSource tick_source = nullptr;
void* tick_context = nullptr;
}  // namespace

uint32_t GetTickCount() {
  if (tick_source != nullptr) return tick_source(tick_context);
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickSource(TTickSource source, void* context) {
  tick_source = source;
  tick_context = source != nullptr ? context : nullptr;
}

}  // namespace quz
