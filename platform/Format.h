// printf-style formatting into std::string, as the class library's Format
// serves the message table ("Can't load library: %s." and the like).
#pragma once

#include <string>

// MinGW checks "printf" formats against the Microsoft run-time; Windows
// builds format with MinGW's C99 functions (__USE_MINGW_ANSI_STDIO), whose
// formats (%zu, %lld) are GNU's.
#if defined(__MINGW32__)
#define QUZ_FORMAT_ARCHETYPE gnu_printf
#else
#define QUZ_FORMAT_ARCHETYPE printf
#endif

namespace quz {

std::string Format(const char* format, ...) __attribute__((format(QUZ_FORMAT_ARCHETYPE, 1, 2)));

}  // namespace quz
