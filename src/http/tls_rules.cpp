#include "http/tls_rules.h"

#include <atomic>
#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace lanbeam::http {
namespace {

std::atomic<bool> contexts_fail{false};

}  // namespace

bool is_ip_host(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string_view server_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

std::string distrust_reason(std::int64_t after) {
  const std::chrono::sys_seconds moment{std::chrono::seconds{after}};
  return fmt::format("root distrusted for certificates issued after {:%Y-%m-%d %H:%M:%S} UTC", moment);
}

void fail_tls_contexts(bool on) { contexts_fail.store(on, std::memory_order_relaxed); }

bool tls_contexts_fail() { return contexts_fail.load(std::memory_order_relaxed); }

}  // namespace lanbeam::http
