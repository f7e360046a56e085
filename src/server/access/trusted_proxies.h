#pragma once
// The client's real address behind reverse proxies: a request from a proxy
// the operator trusts is recorded with the address its X-Forwarded-For field
// names; from anyone else, with the peer's own address, whatever the field
// says.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lanbeam::server::access {

// One address or network: "192.0.2.1", "10.0.0.0/8", "2001:db8::/32".
struct Network {
  std::array<std::uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
  unsigned prefix = 128;
};

class TrustedProxies {
 public:
  // Reads a comma-separated list; an entry that is no address or network is
  // an error naming it.
  static std::expected<TrustedProxies, std::string> parse(std::string_view list);

  bool trusts(std::string_view address) const;
  // The client's address: the rightmost X-Forwarded-For entry that is not a
  // trusted proxy, when `peer` is one; otherwise `peer`. Returned in the
  // stored form (dotted decimal, RFC 5952).
  std::string client_address(std::string_view peer, std::string_view forwarded_for) const;

 private:
  std::vector<Network> networks_;
};

}  // namespace lanbeam::server::access
