#pragma once
// The proxy and its exemption list, read once from the environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace lanbeam::http {

enum class NoProxyKind : std::uint8_t { Any, Exact, Prefix, Suffix };

struct NoProxyEntry {
  NoProxyKind kind;
  std::string text;  // lower-cased; empty for Any
  bool operator==(const NoProxyEntry&) const = default;
};

// One piece of a NO_PROXY list, used as it stands (blanks included).
NoProxyEntry classify_no_proxy_piece(std::string_view piece);

// The entries of a comma-separated NO_PROXY value, in order.
std::vector<NoProxyEntry> parse_no_proxy(std::string_view value);

// True when `host` (any case, IPv6 without brackets) matches an entry.
bool is_exempt(const std::vector<NoProxyEntry>& entries, std::string_view host);

enum class ProxyScheme : std::uint8_t { Http, Https, Socks4, Socks4a, Socks5, Socks5h };

struct Proxy {
  ProxyScheme scheme = ProxyScheme::Http;
  std::string host;  // as the URL serializes it ("[::1]" for IPv6)
  std::uint16_t port = 0;
  // Percent-decoded user name and password; present when the URL carries any.
  std::optional<std::string> username;
  std::optional<std::string> password;

  bool is_socks() const { return scheme != ProxyScheme::Http && scheme != ProxyScheme::Https; }
};

// "http", "socks5h", ...
std::string_view scheme_name(ProxyScheme scheme);

// A proxy URL ("host:port" alone means http) when it names a host and one of
// the schemes http, https, socks4, socks4a, socks5, socks5h (any case).
std::optional<Proxy> parse_proxy_url(std::string_view text);

struct ProxySettings {
  std::optional<Proxy> proxy;
  std::vector<NoProxyEntry> no_proxy;
};

// NO_PROXY (else no_proxy) and the first usable of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy. Unusable values (not
// UTF-8, no proxy URL) are skipped silently.
ProxySettings proxy_settings_from_env(const platform::EnvLookup& env);

}  // namespace lanbeam::http
