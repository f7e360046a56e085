#pragma once
// Name resolution for HTTP client tests: made-up names all lead to loopback.

#include <mutex>
#include <string>
#include <vector>

#include "http/resolver.h"
#include "url/url.h"

namespace lanbeam::test {

// Resolves every name to 127.0.0.1 (or to nothing for names in `missing`)
// and counts the lookups.
class LoopbackResolver : public http::Resolver {
 public:
  explicit LoopbackResolver(std::vector<std::string> missing = {}) : missing_(std::move(missing)) {}
  http::ResolveResult resolve(const std::string& host, std::uint16_t port, const http::Deadline& deadline) override;
  std::vector<std::string> lookups() const;

 private:
  std::vector<std::string> missing_;
  mutable std::mutex mutex_;
  std::vector<std::string> lookups_;
};

// `text` parsed as a URL; throws when it is none, which fails the calling test.
url::Url url_of(const std::string& text);

}  // namespace lanbeam::test
