#pragma once
// Unbuffered output to an open descriptor (the console, the log file).

#include <expected>
#include <string_view>

namespace lanbeam::platform {

// The process's standard output and standard error.
inline constexpr int STDOUT_DESCRIPTOR = 1;
inline constexpr int STDERR_DESCRIPTOR = 2;

// Writes all of `text` to `fd` (one write unless the OS takes less); the
// errno value on failure.
std::expected<void, int> write_fd(int fd, std::string_view text);

}  // namespace lanbeam::platform
