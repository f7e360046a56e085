/*
 * Puts the opened file in place of descriptor 2, so later standard error output lands there.
 */
#include <fcntl.h>
#include <unistd.h>

#include "support/stderr_file.h"

namespace lanbeam::test {

void redirect_stderr_to(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

}  // namespace lanbeam::test
