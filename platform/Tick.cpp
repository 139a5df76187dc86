// Millisecond tick count from the monotonic clock, or from a replaced source.
#include "Tick.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <chrono>
#endif

namespace quz {

namespace {
TTickSource tick_source = nullptr;
void* tick_context = nullptr;
}  // namespace

uint32_t GetTickCount() {
  if (tick_source != nullptr) return tick_source(tick_context);
#if defined(_WIN32)
  return ::GetTickCount();
#else
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

void SetTickSource(TTickSource source, void* context) {
  tick_source = source;
  tick_context = source != nullptr ? context : nullptr;
}

}  // namespace quz
