#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host_name.h"

namespace lanbeam::platform {

std::expected<std::string, Error> query_host_name() {
  char buffer[HOST_NAME_MAX + 1];
  if (gethostname(buffer, sizeof buffer) != 0) return std::unexpected(Error{os_error_text(errno)});
  buffer[HOST_NAME_MAX] = '\0';
  return std::string(buffer);
}

}  // namespace lanbeam::platform
