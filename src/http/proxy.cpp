#include "http/proxy.h"

#include <algorithm>
#include <array>
#include <utility>

#include "url/percent_decode.h"
#include "url/url.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace lanbeam::http {
namespace {

constexpr std::array<std::pair<std::string_view, ProxyScheme>, 6> SCHEMES{{
    {"http", ProxyScheme::Http},
    {"https", ProxyScheme::Https},
    {"socks4", ProxyScheme::Socks4},
    {"socks4a", ProxyScheme::Socks4a},
    {"socks5", ProxyScheme::Socks5},
    {"socks5h", ProxyScheme::Socks5h},
}};

constexpr std::array<std::string_view, 6> PROXY_VARIABLES{"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                                          "https_proxy", "HTTP_PROXY", "http_proxy"};

// Default ports of proxy schemes the URL parser does not know.
constexpr std::uint16_t SOCKS_PORT = 1080;

}  // namespace

NoProxyEntry classify_no_proxy_piece(std::string_view piece) {
  // First fitting row wins.
  if (piece == "*") return {NoProxyKind::Any, {}};
  if (piece.starts_with('*')) return {NoProxyKind::Suffix, ascii_lower(piece.substr(1))};
  if (piece.starts_with('.')) return {NoProxyKind::Suffix, ascii_lower(piece)};
  if (piece.ends_with('*')) return {NoProxyKind::Prefix, ascii_lower(piece.substr(0, piece.size() - 1))};
  if (piece.ends_with('.')) return {NoProxyKind::Prefix, ascii_lower(piece)};
  // Hosts are compared without the brackets of an IPv6 address.
  if (piece.starts_with('[') && piece.ends_with(']')) piece = piece.substr(1, piece.size() - 2);
  return {NoProxyKind::Exact, ascii_lower(piece)};
}

std::vector<NoProxyEntry> parse_no_proxy(std::string_view value) {
  std::vector<NoProxyEntry> entries;
  for (;;) {
    const std::size_t comma = value.find(',');
    entries.push_back(classify_no_proxy_piece(value.substr(0, comma)));
    if (comma == std::string_view::npos) return entries;
    value.remove_prefix(comma + 1);
  }
}

bool is_exempt(const std::vector<NoProxyEntry>& entries, std::string_view host) {
  const std::string target = ascii_lower(host);
  return std::any_of(entries.begin(), entries.end(), [&](const NoProxyEntry& entry) {
    switch (entry.kind) {
      case NoProxyKind::Any:
        return true;
      case NoProxyKind::Exact:
        return target == entry.text;
      case NoProxyKind::Prefix:
        return target.starts_with(entry.text);
      case NoProxyKind::Suffix:
        return target.ends_with(entry.text);
    }
    return false;
  });
}

std::string_view scheme_name(ProxyScheme scheme) {
  for (const auto& [name, value] : SCHEMES)
    if (value == scheme) return name;
  return "http";
}

std::optional<Proxy> parse_proxy_url(std::string_view text) {
  const std::string full =
      text.find("://") == std::string_view::npos ? "http://" + std::string(text) : std::string(text);
  const auto url = url::parse_url(full);
  if (!url || url->host().empty()) return std::nullopt;
  const std::string scheme = ascii_lower(url->scheme());
  const auto known = std::find_if(SCHEMES.begin(), SCHEMES.end(), [&](const auto& s) { return s.first == scheme; });
  if (known == SCHEMES.end()) return std::nullopt;
  Proxy proxy;
  proxy.scheme = known->second;
  proxy.host = std::string(url->host());
  proxy.port = url->port_or_default().value_or(SOCKS_PORT);
  if (url->has_credentials()) {
    proxy.username = url::percent_decode(url->username());
    proxy.password = url::percent_decode(url->password());
  }
  return proxy;
}

ProxySettings proxy_settings_from_env(const platform::EnvLookup& env) {
  const auto utf8_env = [&env](std::string_view name) {
    std::optional<std::string> value = env(name);
    return value && is_valid_utf8(*value) ? value : std::nullopt;
  };
  ProxySettings settings;
  std::optional<std::string> no_proxy = utf8_env("NO_PROXY");
  if (!no_proxy) no_proxy = utf8_env("no_proxy");
  if (no_proxy) settings.no_proxy = parse_no_proxy(*no_proxy);
  for (std::string_view name : PROXY_VARIABLES) {
    if (auto value = utf8_env(name))
      if ((settings.proxy = parse_proxy_url(*value))) break;
  }
  return settings;
}

}  // namespace lanbeam::http
