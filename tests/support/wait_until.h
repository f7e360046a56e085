#pragma once
// The one way a test waits for what another thread or process does: the
// condition asked again and again, up to a bound, never a fixed sleep.

#include <chrono>
#include <thread>

namespace lanbeam::test {

// Asks `done` every `interval` until it answers true or `timeout` has passed;
// true when it did. `done` is asked once more after the last pause, so a
// condition met just before the bound still counts.
template <class Predicate>
bool wait_until(Predicate&& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace lanbeam::test
