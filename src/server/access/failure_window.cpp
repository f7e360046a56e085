#include "server/access/failure_window.h"

namespace lanbeam::server::access {

std::optional<std::chrono::seconds> FailureWindow::blocked(std::string_view source, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = sources_.find(std::string(source));
  if (found == sources_.end() || found->second.blocked_until <= now) return std::nullopt;
  // Rounded up: a client that waits exactly this long is let in.
  const auto left = found->second.blocked_until - now;
  return std::chrono::ceil<std::chrono::seconds>(left);
}

void FailureWindow::record_failure(std::string_view source, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = sources_.find(std::string(source));
  if (found == sources_.end()) {
    if (sources_.size() >= max_sources_) forget_expired(now);
    if (sources_.size() >= max_sources_) return;
    found = sources_.emplace(std::string(source), Entry{0, now, {}}).first;
  }
  Entry& entry = found->second;
  if (now - entry.since >= window_ && entry.blocked_until <= now) entry = Entry{0, now, {}};
  if (++entry.failures >= limit_) entry.blocked_until = now + window_;
}

void FailureWindow::forget_expired(Clock::time_point now) {
  std::erase_if(sources_, [&](const auto& item) {
    return now - item.second.since >= window_ && item.second.blocked_until <= now;
  });
}

}  // namespace lanbeam::server::access
