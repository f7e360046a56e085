#pragma once
// Time for the HTTP client: the clock it reads, which tests replace, and the
// deadline that one request's overall time limit sets for every wait in it.

#include <chrono>

namespace lanbeam::http {

using SteadyTime = std::chrono::steady_clock::time_point;

// Where the client reads the time; tests substitute their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime now() const = 0;
};

// The process's steady clock, which wall-clock changes do not move.
const Clock& steady_clock();

// The end of a request's overall time limit.
struct Deadline {
  SteadyTime at;
  const Clock* clock;

  // Time left, never negative.
  std::chrono::milliseconds remaining() const;
  // How long one wait of the OS's poll call may take: the time left plus a
  // millisecond, so that the wait does not end a hair before the deadline and
  // spin, and at most a minute, which keeps the count within an int.
  int poll_wait_ms() const;
  bool expired() const { return clock->now() >= at; }
};

}  // namespace lanbeam::http
