#include "server/access/trusted_proxies.h"

#include <algorithm>
#include <optional>

#include "server/intake/report.h"
#include "url/host_parser.h"
#include "util/ascii.h"

namespace lanbeam::server::access {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An address as 16 bytes, IPv4 mapped into IPv6: the same readers as the
// report's inet and inet6 values, so a proxy is named in the forms an
// address is stored in.
std::optional<std::array<std::uint8_t, 16>> address_bytes(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  if (const auto v4 = intake::read_inet(text)) {
    bytes[10] = bytes[11] = 0xff;
    std::copy(v4->begin(), v4->end(), bytes.begin() + 12);
    return bytes;
  }
  const auto groups = url::parse_ipv6(text);
  if (!groups) return std::nullopt;
  for (std::size_t i = 0; i < groups->size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>((*groups)[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((*groups)[i] & 0xff);
  }
  return bytes;
}

bool is_mapped_v4(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr std::array<std::uint8_t, 12> PREFIX = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(PREFIX.begin(), PREFIX.end(), bytes.begin());
}

bool contains(const Network& network, const std::array<std::uint8_t, 16>& bytes) {
  unsigned bits = network.prefix;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
    const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
    if ((network.bytes[i] & mask) != (bytes[i] & mask)) return false;
  }
  return true;
}

// The stored text of an address: dotted decimal or RFC 5952.
std::optional<std::string> stored_form(std::string_view text) {
  if (auto v4 = intake::normalize_inet(text)) return v4;
  return intake::normalize_inet6(text);
}

}  // namespace

std::expected<TrustedProxies, std::string> TrustedProxies::parse(std::string_view list) {
  TrustedProxies proxies;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    const auto slash = entry.find('/');
    const auto bytes = address_bytes(entry.substr(0, slash));
    if (!bytes) return std::unexpected("\"" + std::string(entry) + "\" is not an address or network");
    Network network{*bytes, 128};
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      const unsigned most = is_mapped_v4(*bytes) ? 32 : 128;
      unsigned prefix = 0;
      const bool ok =
          !digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), is_ascii_digit);
      if (ok) {
        for (char c : digits) prefix = prefix * 10 + static_cast<unsigned>(c - '0');
      }
      if (!ok || prefix > most) {
        return std::unexpected("\"" + std::string(entry) + "\" has no valid prefix length");
      }
      network.prefix = most == 32 ? prefix + 96 : prefix;
    }
    proxies.networks_.push_back(network);
  }
  return proxies;
}

bool TrustedProxies::trusts(std::string_view address) const {
  const auto bytes = address_bytes(address);
  if (!bytes) return false;
  return std::any_of(networks_.begin(), networks_.end(), [&](const Network& n) { return contains(n, *bytes); });
}

std::string TrustedProxies::client_address(std::string_view peer, std::string_view forwarded_for) const {
  std::string client = stored_form(peer).value_or(std::string(peer));
  if (!trusts(peer)) return client;
  // Each proxy appends the address it received from; walk back from the
  // nearest while the hops are ours.
  while (!forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const std::string_view entry =
        trim(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    const auto address = stored_form(entry);
    if (!address) break;  // a hop we cannot read: the last one we could stands
    client = *address;
    if (!trusts(entry)) break;
  }
  return client;
}

}  // namespace lanbeam::server::access
