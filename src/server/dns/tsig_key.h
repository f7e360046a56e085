#pragma once
// The TSIG key the server signs its updates with, read from the file that
// KeyFile names. Two forms are taken, so that the file a DNS server's own
// key tool writes can be used as it is:
//
//   key "lanbeam." { algorithm hmac-sha256; secret "c2VjcmV0…"; };
//   lanbeam.:c2VjcmV0…
//
// The block form may hold comments (#, //, /* */) and must name
// hmac-sha256; the plain form is one line, the key's name, a colon and the
// Base64 secret, and always means hmac-sha256. No error text ever holds the
// secret, so that a refused file cannot leak it into the log.

#include <expected>
#include <string>
#include <string_view>

#include "server/dns/dns_error.h"

namespace lanbeam::server::dns {

struct TsigKey {
  std::string name;    // the key's DNS name, as written (without a final dot added)
  std::string secret;  // Base64, as the DNS library takes it
};

std::expected<TsigKey, DnsError> parse_tsig_key(std::string_view text);

// Reads and parses the file at `path`; an error names the file.
std::expected<TsigKey, DnsError> read_tsig_key_file(const std::string& path);

}  // namespace lanbeam::server::dns
