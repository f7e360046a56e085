#pragma once
// Sources that keep failing authentication are told to wait: after `limit`
// refusals within `window`, the source gets 429 for `window` without its
// credentials being looked at. The table of sources is bounded; a source
// that finds it full is not tracked.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lanbeam::server::access {

class FailureWindow {
 public:
  using Clock = std::chrono::steady_clock;
  FailureWindow(std::size_t limit, std::chrono::seconds window, std::size_t max_sources = 10000)
      : limit_(limit), window_(window), max_sources_(max_sources) {}

  // Seconds until `source` may try again, or nothing when it may now.
  std::optional<std::chrono::seconds> blocked(std::string_view source, Clock::time_point now);
  void record_failure(std::string_view source, Clock::time_point now);

 private:
  struct Entry {
    std::size_t failures = 0;
    Clock::time_point since{};          // the first failure counted
    Clock::time_point blocked_until{};  // set when the limit is reached
  };
  void forget_expired(Clock::time_point now);

  const std::size_t limit_;
  const std::chrono::seconds window_;
  const std::size_t max_sources_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> sources_;
};

}  // namespace lanbeam::server::access
