// Reading a secret (the installer's sample password) from the console
// without showing it on the screen.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace quz {

// Writes `prompt` to `prompt_out` and reads one line from `in`, which must be
// the process's standard input. When standard input is a terminal its echo is
// off while the line is typed and on again afterwards, also when the program
// is stopped by a signal meanwhile (POSIX); a line break then follows the
// prompt. From a pipe or a file the line is simply read. The line is returned
// without its line break; nullopt at the end of the input.
std::optional<std::string> ReadSecretLine(std::istream& in, std::ostream& prompt_out,
                                          const std::string& prompt);

}  // namespace quz
