#include "support/loopback_resolver.h"

#include <algorithm>
#include <stdexcept>

namespace lanbeam::test {

http::ResolveResult LoopbackResolver::resolve(const std::string& host, std::uint16_t port, const http::Deadline&) {
  {
    std::lock_guard lock(mutex_);
    lookups_.push_back(host);
  }
  if (std::find(missing_.begin(), missing_.end(), host) != missing_.end())
    return std::unexpected(http::make_error(http::HttpErrorKind::HostNotFound));
  return std::vector<http::SocketAddress>{http::ip_address(http::IpFamily::V4, "127.0.0.1", port).value()};
}

std::vector<std::string> LoopbackResolver::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

url::Url url_of(const std::string& text) {
  auto url = url::parse_url(text);
  if (!url) throw std::runtime_error("not a URL: " + text + " (" + url.error().message + ")");
  return *url;
}

}  // namespace lanbeam::test
