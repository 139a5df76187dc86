// printf-style formatting into std::string, as the class library's Format
// serves the message table ("Can't load library: %s." and the like).
#pragma once

#include <string>

namespace quz {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quz
