// The watchdog's stack dump. gdb attached to our own process prints every
// thread's user stack; the ptracer permission lets it attach where the kernel
// restricts tracing to descendants. Without gdb, each thread's name, wait
// channel and kernel stack from /proc still show where it is blocked.
#include "Watchdog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quz::test {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when gdb ran and printed the stacks.
bool DumpWithGdb() {
#ifdef PR_SET_PTRACER
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
  const std::string pid = std::to_string(getpid());
  std::vector<std::string> args = {"gdb", "-batch", "-nx", "-p", pid, "-ex", "thread apply all bt"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // gdb's report goes where ours goes.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "gdb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // gdb stops us while it reads the stacks; give it a minute at most.
  for (int waited = 0; waited < 600; ++waited) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(100 * 1000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}

void DumpFromProc() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    const std::string dir = task.path().string();
    std::string name = ReadFile(dir + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::fprintf(stderr, "--- thread %s (%s), waiting in %s\n%s", task.path().filename().c_str(),
                 name.c_str(), ReadFile(dir + "/wchan").c_str(), ReadFile(dir + "/stack").c_str());
  }
}

}  // namespace

std::chrono::seconds WatchdogLimit(int fallback) {
  const char* text = std::getenv("QUZ_WATCHDOG_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : fallback);
}

void DumpAllThreadStacks() {
  std::fflush(stdout);
  std::fprintf(stderr, "=== stacks of every thread of process %d\n", static_cast<int>(getpid()));
  std::fflush(stderr);
  if (!DumpWithGdb()) {
    std::fprintf(stderr, "(gdb could not print the stacks; the kernel's view follows)\n");
    DumpFromProc();
  }
  std::fprintf(stderr, "=== end of stacks\n");
  std::fflush(stderr);
}

TWatchdog::TWatchdog(std::string what, std::chrono::seconds limit)
    : what_(std::move(what)), limit_(limit), thread_([this] { Watch(); }) {}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ended_.notify_all();
  thread_.join();
}

void TWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_.wait_for(lock, limit_, [this] { return done_; })) return;
  std::fprintf(stderr, "\nWATCHDOG: %s did not end within %lld s: a deadlock or a hang\n",
               what_.c_str(), static_cast<long long>(limit_.count()));
  DumpAllThreadStacks();
  std::fprintf(stderr, "WATCHDOG: %s hung; aborting\n", what_.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace quz::test
