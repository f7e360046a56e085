#pragma once

#include <cstdint>

namespace lanbeam::logging {

// The calling thread's number for log lines: 1 on the process's main thread,
// 2, 3, ... for other threads in the order they first ask; never reused.
std::uint64_t current_thread_number();

}  // namespace lanbeam::logging
