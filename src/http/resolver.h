#pragma once
// Host-name resolution that a request's deadline can cut short.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/deadline.h"
#include "http/http_error.h"
#include "http/socket.h"

namespace lanbeam::http {

using ResolveResult = std::expected<std::vector<SocketAddress>, HttpError>;

// Turns a host (a domain, or an IP address without brackets) and a port into
// addresses in the order they should be tried.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual ResolveResult resolve(const std::string& host, std::uint16_t port, const Deadline& deadline) = 0;
};

// Runs `lookup` on a thread of its own and waits for it until the deadline
// ("timeout: global" then). A lookup cut short finishes in the background and
// its result is dropped.
ResolveResult resolve_on_thread(std::function<ResolveResult()> lookup, const Deadline& deadline);

// The operating system's resolver (getaddrinfo), IPv4 and IPv6 in its order,
// one short-lived thread per lookup; IP literals are converted in place.
// No address: "host not found"; other resolver failures: "io: ...".
class SystemResolver : public Resolver {
 public:
  ResolveResult resolve(const std::string& host, std::uint16_t port, const Deadline& deadline) override;
};

// A dotted IPv4 or plain IPv6 literal as its address, converted in place;
// nothing for any other text (a name, a scoped or shortened literal).
std::optional<SocketAddress> literal_address(const std::string& host, std::uint16_t port);

// The blocking lookup SystemResolver runs on its thread.
ResolveResult system_lookup(const std::string& host, std::uint16_t port, bool numeric_only);

}  // namespace lanbeam::http
