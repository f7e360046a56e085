#pragma once
// A host's name in DNS as the dashboard and the JSON API show it, while the
// server publishes the hosts' names: the name, its state ("published",
// "pending", "foreign", "refused", "removed") and the last failure's text.

#include <functional>
#include <map>
#include <string>

namespace lanbeam::server::web {

struct HostDns {
  std::string name;
  std::string state = "pending";
  std::string error;
};

// By host; a host missing here waits for its first update ("pending").
using DnsStates = std::map<std::string, HostDns, std::less<>>;

// The host's entry, or a pending one.
inline HostDns dns_of(const DnsStates& states, const std::string& host) {
  const auto found = states.find(host);
  return found == states.end() ? HostDns{} : found->second;
}

}  // namespace lanbeam::server::web
