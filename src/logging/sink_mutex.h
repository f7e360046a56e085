#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace lanbeam::logging {

// A sink's lock that knows which thread holds it. A thread that comes back
// into a sink it is already writing to (a panic report raised in the middle
// of a line) must not wait for itself for ever; it asks first.
class SinkMutex {
 public:
  bool held_by_this_thread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_;
};

}  // namespace lanbeam::logging
