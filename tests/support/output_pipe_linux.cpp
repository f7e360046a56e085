#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/output_pipe.h"

namespace lanbeam::test {

// Non-blocking, so that drain() stops where the written text ends.
OutputPipe::OutputPipe() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
}

OutputPipe::~OutputPipe() {
  close(fds_[0]);
  close(fds_[1]);
}

std::string OutputPipe::drain() const {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

}  // namespace lanbeam::test
