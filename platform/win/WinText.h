// Text and paths at the Win32 boundary: the library keeps text in UTF-8, the
// system's wide functions take UTF-16, and a std::filesystem::path built from
// a narrow string on Windows would read it in the ANSI code page instead.
// Also the system's message for an error code. Windows builds only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quz {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// The path a UTF-8 text names (a value read from the registry, a setting).
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The system's text for a GetLastError() code, without its line break, or
// "error N" when the system has none.
std::string SystemErrorText(uint32_t code);

}  // namespace quz
