#pragma once
// Whether a server certificate is issued for the host a connection is for:
// one rule for both TLS layers, whatever library checks the chain.

#include <optional>
#include <string_view>
#include <vector>

#include "http/der.h"

namespace lanbeam::http {

// The names of a subjectAltName extension.
struct AltNames {
  std::vector<std::string_view> dns_names;  // dNSName entries, as written
  std::vector<DerBytes> addresses;          // iPAddress entries (4 or 16 bytes)
};

// The names in the value of a subjectAltName extension (DER GeneralNames);
// nullopt when the bytes are not that.
std::optional<AltNames> read_alt_names(DerBytes extension);

// Whether `pattern`, a DNS name of a certificate, names the domain `host`.
// Letter case does not matter. A wildcard is a whole first label "*"
// followed by at least two labels of letters, digits and hyphens; it stands
// for one label of letters, digits and hyphens, and for nothing when the
// rest is a public suffix ("*.co.uk"). Any other pattern names itself.
bool dns_name_matches(std::string_view pattern, std::string_view host);

// Whether the certificate whose subjectAltName extension has the value
// `extension` (empty: it has none) is issued for the domain `host` (as
// server_name gives it): one of its DNS names matches. The subject's common
// name never counts.
bool certificate_names_host(DerBytes extension, std::string_view host);

// Whether it is issued for the IP address `address` (4 or 16 bytes): one
// of its iPAddress entries is that address.
bool certificate_names_address(DerBytes extension, DerBytes address);

}  // namespace lanbeam::http
