#pragma once
// Running programs from tests: a finished run, or a child that keeps running
// while the test watches its output. Every wait is bounded.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lanbeam::test {

struct ProcessOptions {
  std::vector<std::string> argv;
  // The child's whole environment ("NAME=value"); nothing is inherited.
  std::vector<std::string> env;
  std::optional<std::string> cwd;
};

struct ProcessResult {
  // The exit status, or 128 + signal number when a signal ended it, or -1
  // when the timeout ran out (the child is then killed).
  int status = -1;
  std::string out;
  std::string err;
};

// Runs to completion, at most `timeout`; standard input is /dev/null.
ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A child process whose output is collected in the background.
class Child {
 public:
  explicit Child(const ProcessOptions& options);
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True once the child has exited, waiting at most `timeout`.
  bool wait_exit(std::chrono::milliseconds timeout);
  // Waits at most `timeout` until `text` appears in the standard error output.
  bool wait_stderr(const std::string& text, std::chrono::milliseconds timeout);
  // Waits at most `timeout` until the child's main thread is in a sleep call
  // (nanosleep, clock_nanosleep) and returns the whole seconds it asked for:
  // how a test sees a pause start without waiting it out.
  std::optional<std::uint64_t> wait_sleep(std::chrono::milliseconds timeout) const;
  void kill();
  // Sends `signal_number` to the child alone (SIGTERM to ask it to stop).
  void signal(int signal_number) const;
  int status() const { return status_; }
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::thread reader_;
};

// The environment of the test process's PATH only: a clean start for children.
std::vector<std::string> minimal_env();

}  // namespace lanbeam::test
