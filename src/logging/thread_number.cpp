#include "logging/thread_number.h"

#include <atomic>

#include "util/thread_name.h"

namespace lanbeam::logging {
namespace {

// The main thread's number does not depend on who logs first: it is
// recognised by its id rather than by the order of asking.
constexpr std::uint64_t MAIN_THREAD_NUMBER = 1;
std::atomic<std::uint64_t> next_number{MAIN_THREAD_NUMBER + 1};

std::uint64_t assign_number() {
  if (on_main_thread()) return MAIN_THREAD_NUMBER;
  return next_number.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t current_thread_number() {
  thread_local const std::uint64_t number = assign_number();
  return number;
}

}  // namespace lanbeam::logging
