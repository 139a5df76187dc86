// fork/exec of child programs. Everything the child needs (argument and
// environment arrays, file names) is built before fork, so the child only
// makes async-signal-safe calls between fork and exec.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Exception.h"

// Builds a child's arguments and environment, starts it with fork and exec, and turns its wait
// status into a plain exit code. RunProcess stays with the child: it drains a pipe until end of
// file or the deadline, then reaps it. SpawnProcess returns at once with the pid and sends output
// to a file, so the caller has to reap that child, which WaitForExit does by polling. In both, the
// string arrays are locals of the parent that the forked child reads through its own copy of
// memory until exec replaces it.
extern char** environ;

namespace quz::test {

namespace {

// Owns the strings behind a NULL-terminated char* array.
class CStringArray {
 public:
  // The pointers aim into the strings of items_, so they are taken only after the vector has its
  // final contents. Changing items_ later could leave them dangling.
  explicit CStringArray(std::vector<std::string> items) : items_(std::move(items)) {
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// Copies the inherited variables that no override names, then appends the overrides. Whole names
// are compared: overriding FIREBIRD drops "FIREBIRD=/x" but keeps "FIREBIRD_LOCK=/y".
CStringArray MakeEnvironment(const EnvOverrides& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return CStringArray(std::move(entries));
}

// An exit(3) gives 3, while a child ended by SIGKILL gives -1.
int DecodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

[[noreturn]] void ExecChild(char* const* argv, char* const* envp) {
  // execvpe searches PATH for a bare program name, using the child's PATH.
  execvpe(argv[0], argv, envp);
  // Reached only when exec failed, since a successful exec does not return. The message goes to
  // the redirected standard error, so it ends up in the collected output, and the caller sees exit
  // code 127.
  const char message[] = "exec failed\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvOverrides& env,
                         int timeout_seconds) {
  if (argv.empty()) throw Exception("RunProcess: no program given");
  CStringArray args(argv);
  CStringArray envp = MakeEnvironment(env);

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program. The copies that dup2 makes on
  // descriptors 1 and 2 do not carry the flag, so they survive exec.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw Exception("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    throw Exception(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    ExecChild(args.Get(), envp.Get());
  }
  // The parent must drop its write end, or read would never report end of file while the parent
  // itself still counted as a writer.
  close(pipe_fds[1]);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each pass, so a steady trickle of output cannot extend
    // the limit. Fractions are cut off: 0.4 ms left counts as 0 and ends the run.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.TimedOut = true;
      break;
    }
    pollfd item{pipe_fds[0], POLLIN, 0};
    const int ready = poll(&item, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes back to the top, where the deadline check kills the child.
    if (ready <= 0) continue;
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.Output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  // Reaps the child after a normal end and after a kill alike, so no zombie remains; a signal that
  // interrupts the wait only restarts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = DecodeStatus(status);
  return result;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const EnvOverrides& env,
                   const std::string& output_file) {
  if (argv.empty()) throw Exception("SpawnProcess: no program given");
  CStringArray args(argv);
  CStringArray envp = MakeEnvironment(env);
  // Opened before fork so that a failure can be thrown in the parent. Append mode keeps what
  // earlier runs wrote to the same file.
  const int out_fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out_fd < 0) throw Exception("Cannot open " + output_file + ": " + std::strerror(errno));
  // Taken before fork, to give the child a value to compare its current parent with.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(out_fd);
    throw Exception(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);  // the parent died before prctl took hold
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    ExecChild(args.Get(), envp.Get());
  }
  close(out_fd);
  return pid;
}

bool WaitForExit(pid_t pid, int timeout_ms, int* exit_code) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs, which falls through to the deadline
    // check.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (exit_code != nullptr) *exit_code = DecodeStatus(status);
      return true;
    }
    if (done < 0 && errno != EINTR) {
      // Not our child (any more): treat as ended.
      if (exit_code != nullptr) *exit_code = -1;
      return true;
    }
    // Checked after waitpid, so a timeout of 0 still looks at the child once. Because of the
    // sleep, a wait can overrun its limit by about 20 ms.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quz::test
