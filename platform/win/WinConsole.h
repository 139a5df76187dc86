// The process console as the installer uses it: while a TConsoleUtf8 lives,
// the console shows UTF-8, the form every text of the library is in (paths
// read from the registry above all); the code page it found is put back when
// it goes. Input stays in the console's own code page: the answers typed are
// digits and letters, and UTF-8 input is unreliable on older consoles.
// Without a console (output redirected to a file or a pipe) it changes
// nothing. Windows builds only.
#pragma once

namespace quz {

class TConsoleUtf8 {
 public:
  TConsoleUtf8();
  ~TConsoleUtf8();
  TConsoleUtf8(const TConsoleUtf8&) = delete;
  TConsoleUtf8& operator=(const TConsoleUtf8&) = delete;

 private:
  unsigned output_code_page_ = 0;  // 0: not changed
};

}  // namespace quz
