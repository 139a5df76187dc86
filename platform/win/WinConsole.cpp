// Console code pages for the life of a TConsoleUtf8.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "WinConsole.h"

#include <windows.h>

namespace quz {

TConsoleUtf8::TConsoleUtf8() {
  // GetConsoleOutputCP answers 0 when the process has no console.
  if (const UINT output = GetConsoleOutputCP(); output != 0 && output != CP_UTF8) {
    if (SetConsoleOutputCP(CP_UTF8)) output_code_page_ = output;
  }
}

TConsoleUtf8::~TConsoleUtf8() {
  if (output_code_page_ != 0) SetConsoleOutputCP(output_code_page_);
}

}  // namespace quz
