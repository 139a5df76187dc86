// A millisecond tick count, as the Win32 tick count: wraps after about 49 days.
// The source can be replaced (a test's manual clock moves it by hand).
#pragma once

#include <cstdint>

namespace quz {

uint32_t GetTickCount();

// Replaces the source of GetTickCount; nullptr restores the monotonic clock.
// Not thread-safe: set it before anything reads the tick count.
using TTickSource = uint32_t (*)(void* context);
void SetTickSource(TTickSource source, void* context);

}  // namespace quz
