#pragma once
// The test clock: the pool's ages and a request's time limit without waiting
// them out.

#include <chrono>
#include <mutex>

#include "http/socket.h"

namespace lanbeam::test {

// A clock that moves only when told.
class ManualClock : public http::Clock {
 public:
  explicit ManualClock(http::SteadyTime start = std::chrono::steady_clock::now()) : now_(start) {}

  http::SteadyTime now() const override {
    std::lock_guard lock(mutex_);
    const http::SteadyTime reading = now_;
    now_ += jump_;
    jump_ = {};
    return reading;
  }

  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

  // The next reading still gives the present time; the clock then moves on
  // by `by`: a request that reads its start sees its limit pass at once.
  void advance_after_next_reading(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    jump_ = by;
  }

 private:
  mutable std::mutex mutex_;
  mutable http::SteadyTime now_;
  mutable std::chrono::milliseconds jump_{};
};

}  // namespace lanbeam::test
