#include "discovery/address_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/ascii.h"
#include "util/ip_text.h"

namespace lanbeam::discovery {
namespace {

// The texts are written into a stack buffer and copied into the string once:
// they are built for every address of every cycle.

bool is_ipv4_mapped(const std::array<std::uint8_t, 16>& address) {
  return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xff && address[11] == 0xff;
}

}  // namespace

std::string ipv4_text(const std::array<std::uint8_t, 4>& address) {
  char buf[IPV4_TEXT_MAX];
  return std::string(buf, write_ipv4_text(buf, address));
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& address) {
  char buf[IPV6_TEXT_MAX];
  char* at = buf;
  if (is_ipv4_mapped(address)) {
    for (const char c : std::string_view("::ffff:")) *at++ = c;
    return std::string(buf, write_ipv4_text(at, {address[12], address[13], address[14], address[15]}));
  }
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  }
  return std::string(buf, write_ipv6_text(at, groups));
}

std::string mac_text(const std::array<std::uint8_t, 6>& address) {
  char buf[17];
  char* at = buf;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) *at++ = ':';
    *at++ = LOWER_HEX_DIGITS[address[i] >> 4];
    *at++ = LOWER_HEX_DIGITS[address[i] & 0xf];
  }
  return std::string(buf, at);
}

}  // namespace lanbeam::discovery
