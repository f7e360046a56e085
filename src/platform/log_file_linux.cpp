#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lanbeam::platform {

std::expected<int, Error> open_log_file(const char* path) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's reader (it fails
  // with ENXIO instead); writes then block again as on any file.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return std::unexpected(Error{os_error_text(errno)});
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(Error{os_error_text(error)});
  }
  return fd;
}

void close_log_file(int fd) { ::close(fd); }

}  // namespace lanbeam::platform
