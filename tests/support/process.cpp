#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/wait_until.h"

namespace lanbeam::test {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts the child with its stdout and stderr on the two returned pipe ends.
pid_t spawn(const ProcessOptions& options, int& out_fd, int& err_fd) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  auto argv = c_strings(options.argv);
  auto envp = c_strings(options.env);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd = out_pipe[0];
  err_fd = err_pipe[0];
  return pid;
}

// Reads both pipes until both are closed or `deadline` passes (then false).
template <typename Sink>
bool drain(int out_fd, int err_fd, std::chrono::steady_clock::time_point deadline, Sink sink) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 100))) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        sink(i, std::string_view(buf, static_cast<std::size_t>(n)));
      }
    }
  }
  return true;
}

// The seconds of the sleep the main thread of `pid` is in, read from the
// system call it is blocked in and the request it points at.
std::optional<std::uint64_t> sleeping_seconds(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  unsigned long arguments[4] = {};
  if (!(syscall >> number >> std::hex >> arguments[0] >> arguments[1] >> arguments[2] >> arguments[3])) {
    return std::nullopt;
  }
  unsigned long request = 0;
  if (number == SYS_nanosleep)
    request = arguments[0];
  else if (number == SYS_clock_nanosleep)
    request = arguments[2];
  else
    return std::nullopt;
  std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  timespec asked{};
  if (!memory.seekg(static_cast<std::streamoff>(request)) ||
      !memory.read(reinterpret_cast<char*>(&asked), sizeof asked)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(asked.tv_sec);
}

}  // namespace

std::vector<std::string> minimal_env() {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path ? path : "/usr/sbin:/usr/bin:/sbin:/bin")};
}

ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds timeout) {
  int out_fd, err_fd;
  const pid_t pid = spawn(options, out_fd, err_fd);
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool finished = drain(out_fd, err_fd, deadline, [&](int which, std::string_view data) {
    (which == 0 ? result.out : result.err).append(data);
  });
  if (!finished) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = finished ? decode_status(raw) : -1;
  return result;
}

Child::Child(const ProcessOptions& options) {
  int out_fd, err_fd;
  pid_ = spawn(options, out_fd, err_fd);
  reader_ = std::thread([this, out_fd, err_fd] {
    drain(out_fd, err_fd, std::chrono::steady_clock::time_point::max(), [this](int which, std::string_view data) {
      std::lock_guard lock(mutex_);
      (which == 0 ? out_ : err_).append(data);
    });
  });
}

Child::~Child() {
  kill();
  if (reader_.joinable()) reader_.join();
}

bool Child::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return true;
  return wait_until(
      [&] {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = decode_status(raw);
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        return true;
      },
      timeout);
}

bool Child::wait_stderr(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return err().find(text) != std::string::npos; }, timeout);
}

std::optional<std::uint64_t> Child::wait_sleep(std::chrono::milliseconds timeout) const {
  std::optional<std::uint64_t> seconds;
  wait_until([&] { return pid_ < 0 || (seconds = sleeping_seconds(pid_)).has_value(); }, timeout);
  return seconds;
}

void Child::kill() {
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = decode_status(raw);
  pid_ = -1;
}

void Child::signal(int signal_number) const {
  if (pid_ >= 0) ::kill(pid_, signal_number);
}

std::string Child::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Child::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

}  // namespace lanbeam::test
