#pragma once
// The host parser of URLs: domains, IPv4, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace lanbeam::url {

struct ParsedHost {
  HostKind kind;
  std::string text;  // serialized: "[...]" for IPv6
};

// Parses a host as it stands in a URL (percent-escapes and all). `is_opaque` is
// true for the hosts of non-special schemes. `input` is not empty.
std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool is_opaque);

// True when the last dot-separated label (ignoring one trailing dot) is a
// number, so the host must be read as IPv4.
bool ends_in_a_number(std::string_view ascii_domain);

// The dotted IPv4 address, or a failure; accepts the decimal, octal and hex
// forms of one to four parts.
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input);

// The IPv6 address written inside brackets (the brackets excluded).
std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view input);

}  // namespace lanbeam::url
