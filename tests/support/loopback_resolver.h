#pragma once
// Name resolution for HTTP client tests: made-up names all lead to loopback.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/resolver.h"
#include "support/latch.h"
#include "url/url.h"

namespace lanbeam::test {

// Resolves every name to 127.0.0.1 (or to nothing for names in `missing`)
// and counts the lookups.
class LoopbackResolver : public http::Resolver {
 public:
  explicit LoopbackResolver(std::vector<std::string> missing = {});

  // Every answer starts with 127.0.0.1 at `port` (one that refuses, say),
  // before the port asked for.
  LoopbackResolver& trying_first(std::uint16_t port);
  // Each lookup runs on a thread of its own, as the system's does, and
  // answers once `gate` is released (after 10 s at the latest): a lookup
  // slower than any limit the test sets.
  LoopbackResolver& held_by(std::shared_ptr<const Latch> gate);

  http::ResolveResult resolve(const std::string& host, std::uint16_t port, const http::Deadline& deadline) override;
  std::vector<std::string> lookups() const;
  // Lookups that have come to their end, also those a request gave up on.
  int finished_lookups() const;

 private:
  // Shared with the lookup threads, which may outlive the resolver.
  struct State {
    mutable std::mutex mutex;
    std::vector<std::string> lookups;
    int finished = 0;
  };
  http::ResolveResult answer(const std::string& host, std::uint16_t port) const;

  std::vector<std::string> missing_;
  std::optional<std::uint16_t> first_port_;
  std::shared_ptr<const Latch> gate_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// `text` parsed as a URL; throws when it is none, which fails the calling test.
url::Url url_of(const std::string& text);

}  // namespace lanbeam::test
