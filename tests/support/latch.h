#pragma once
// A gate between a test and a thread it started: closed until the test
// releases it, and every wait on it bounded.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lanbeam::test {

class Latch {
 public:
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  // True once released, waiting at most `timeout`.
  bool wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return released_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace lanbeam::test
