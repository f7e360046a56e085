#pragma once
// The example host of the end-to-end tests: one interface with one address
// of each kind, and the request lanbeam sends for it.

#include <string>

#include "support/net_namespace.h"

namespace lanbeam::test {

// Gives `ns` one interface besides loopback, with one IPv4 address, one
// IPv6 address and a MAC address. It is one end of a veth pair whose other end
// lives in `peer`; no link-local address is generated.
void add_example_interface(const NetNamespace& ns, const NetNamespace& peer);

// The bytes of lanbeam's request for that interface, with --host pc1 and the
// URL http://127.0.0.1:<port>/update.
std::string example_request(const std::string& port);

}  // namespace lanbeam::test
