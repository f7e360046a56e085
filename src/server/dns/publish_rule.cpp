/*
 * Filters a host's reported addresses down to those that may go into DNS. Each address is parsed
 * and tested by itself against the rule; text that does not parse is dropped without an error, and
 * the rest keep their order and spelling.
 */
#include "server/dns/publish_rule.h"

#include <array>

#include "url/host_parser.h"

namespace lanbeam::server::dns {

namespace {

// The prefix must have its host bits clear, or the comparison in in_block could never match.
struct Block {
  std::uint32_t prefix;
  int bits;
};

// IPv4 blocks that are not routed on the Internet (RFC 6890).
constexpr std::array<Block, 9> NOT_GLOBAL_V4 = {{
    {0x00000000, 8},   // "this network"
    {0x0a000000, 8},   // private
    {0x64400000, 10},  // shared address space
    {0x7f000000, 8},   // loopback
    {0xa9fe0000, 16},  // link-local
    {0xac100000, 12},  // private
    {0xc0000000, 24},  // protocol assignments
    {0xc0a80000, 16},  // private
    {0xe0000000, 3},   // multicast and reserved, to the broadcast address
}};

bool in_block(std::uint32_t address, const Block& block) {
  const std::uint32_t mask = block.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - block.bits);
  return (address & mask) == block.prefix;
}

bool keeps_inet(const std::string& text, Publish rule) {
  const auto address = url::parse_ipv4(text);
  if (!address) return false;
  if (rule == Publish::All) return true;
  for (const auto& block : NOT_GLOBAL_V4) {
    if (in_block(*address, block)) return false;
  }
  return true;
}

bool keeps_inet6(const std::string& text, Publish rule) {
  const auto address = url::parse_ipv6(text);
  if (!address) return false;
  const std::uint16_t first = (*address)[0];
  // fe80::/10 ends at febf: 0xfebf & 0xffc0 is 0xfe80, but 0xfec0 stays 0xfec0 and is kept under
  // All.
  if ((first & 0xffc0) == 0xfe80) return false;  // link-local
  return rule == Publish::All || (first & 0xe000) == 0x2000;
}

}  // namespace

std::vector<std::string> published_inet(const std::vector<std::string>& inet, Publish rule) {
  std::vector<std::string> kept;
  for (const auto& address : inet) {
    if (keeps_inet(address, rule)) kept.push_back(address);
  }
  return kept;
}

std::vector<std::string> published_inet6(const std::vector<std::string>& inet6, Publish rule) {
  std::vector<std::string> kept;
  for (const auto& address : inet6) {
    if (keeps_inet6(address, rule)) kept.push_back(address);
  }
  return kept;
}

}  // namespace lanbeam::server::dns
