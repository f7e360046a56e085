#include "support/loopback_resolver.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lanbeam::test {

LoopbackResolver::LoopbackResolver(std::vector<std::string> missing) : missing_(std::move(missing)) {}

LoopbackResolver& LoopbackResolver::trying_first(std::uint16_t port) {
  first_port_ = port;
  return *this;
}

LoopbackResolver& LoopbackResolver::held_by(std::shared_ptr<const Latch> gate) {
  gate_ = std::move(gate);
  return *this;
}

http::ResolveResult LoopbackResolver::answer(const std::string& host, std::uint16_t port) const {
  if (std::find(missing_.begin(), missing_.end(), host) != missing_.end())
    return std::unexpected(http::make_error(http::HttpErrorKind::HostNotFound));
  std::vector<http::SocketAddress> addresses;
  if (first_port_) addresses.push_back(http::ip_address(http::IpFamily::V4, "127.0.0.1", *first_port_).value());
  addresses.push_back(http::ip_address(http::IpFamily::V4, "127.0.0.1", port).value());
  return addresses;
}

http::ResolveResult LoopbackResolver::resolve(const std::string& host, std::uint16_t port,
                                              const http::Deadline& deadline) {
  {
    std::lock_guard lock(state_->mutex);
    state_->lookups.push_back(host);
  }
  auto result = answer(host, port);
  if (!gate_) {
    std::lock_guard lock(state_->mutex);
    ++state_->finished;
    return result;
  }
  return http::resolve_on_thread(
      [gate = gate_, state = state_, result = std::move(result)] {
        gate->wait(std::chrono::seconds(10));
        std::lock_guard lock(state->mutex);
        ++state->finished;
        return result;
      },
      deadline);
}

std::vector<std::string> LoopbackResolver::lookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->lookups;
}

int LoopbackResolver::finished_lookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

url::Url url_of(const std::string& text) {
  auto url = url::parse_url(text);
  if (!url) throw std::runtime_error("not a URL: " + text + " (" + url.error().message + ")");
  return *url;
}

}  // namespace lanbeam::test
