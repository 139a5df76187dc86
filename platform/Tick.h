// A millisecond tick count, as the Win32 tick count: wraps after about 49 days.
#pragma once

#include <cstdint>

namespace quz {

uint32_t GetTickCount();

}  // namespace quz
