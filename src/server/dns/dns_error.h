#pragma once
// The one error value of the DNS side: a key that cannot be used, a message
// that cannot be built, a connection or an answer that failed. `rcode` is
// the DNS server's own answer code when it gave one, so that a log line can
// show what the server said.

#include <optional>
#include <string>

namespace lanbeam::server::dns {

struct DnsError {
  std::string message;
  std::optional<int> rcode;
};

}  // namespace lanbeam::server::dns
