// Starting the platform's Firebird programs (isql-fb, the server) as child
// processes with an environment of our choosing. What to run, and what the
// output means, is left to the callers.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quz::test {

// Name=value pairs that replace or extend the inherited environment.
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

struct ProcessResult {
  int ExitCode = -1;      // the program's exit status; -1 when a signal ended it
  bool TimedOut = false;  // killed because it ran past the time limit
  std::string Output;     // standard output and standard error, interleaved
};

// Runs argv[0] (searched on PATH when it has no slash) to its end, feeding it
// no input, and collects its output. A program still running after
// timeout_seconds is killed.
ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvOverrides& env = {},
                         int timeout_seconds = 120);

// Starts argv[0] in the background with standard output and error appended to
// output_file, and returns its process id. The child is killed by the kernel
// if this process dies first, so a crashed test leaves no server behind.
pid_t SpawnProcess(const std::vector<std::string>& argv, const EnvOverrides& env,
                   const std::string& output_file);

// Waits up to timeout_ms for the child to end; true when it has ended (and was
// reaped). exit_code receives its exit status, or -1 after a signal.
bool WaitForExit(pid_t pid, int timeout_ms, int* exit_code = nullptr);

}  // namespace quz::test
