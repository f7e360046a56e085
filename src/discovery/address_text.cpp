#include "discovery/address_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/ipv6_zero_run.h"

namespace lanbeam::discovery {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The texts are written into a stack buffer and copied into the string once:
// they are built for every address of every cycle.

char* put_decimal(char* at, unsigned value) {
  if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

char* put_ipv4(char* at, const std::array<std::uint8_t, 4>& address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) *at++ = '.';
    at = put_decimal(at, address[i]);
  }
  return at;
}

char* put_group(char* at, unsigned group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (group >> shift) & 0xf;
    started = started || digit != 0 || shift == 0;
    if (started) *at++ = HEX_DIGITS[digit];
  }
  return at;
}

bool is_ipv4_mapped(const std::array<std::uint8_t, 16>& address) {
  return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xff && address[11] == 0xff;
}

char* put_groups(char* at, const std::array<std::uint16_t, 8>& groups, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) *at++ = ':';
    at = put_group(at, groups[i]);
  }
  return at;
}

}  // namespace

std::string ipv4_text(const std::array<std::uint8_t, 4>& address) {
  char buf[15];
  return std::string(buf, put_ipv4(buf, address));
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& address) {
  char buf[39];
  char* at = buf;
  if (is_ipv4_mapped(address)) {
    for (const char c : std::string_view("::ffff:")) *at++ = c;
    return std::string(buf, put_ipv4(at, {address[12], address[13], address[14], address[15]}));
  }
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  }
  const ZeroRun run = ipv6_zero_run(groups);
  if (run.length == 0) return std::string(buf, put_groups(at, groups, 0, groups.size()));
  at = put_groups(at, groups, 0, run.start);
  *at++ = ':';
  *at++ = ':';
  return std::string(buf, put_groups(at, groups, run.start + run.length, groups.size()));
}

std::string mac_text(const std::array<std::uint8_t, 6>& address) {
  char buf[17];
  char* at = buf;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) *at++ = ':';
    *at++ = HEX_DIGITS[address[i] >> 4];
    *at++ = HEX_DIGITS[address[i] & 0xf];
  }
  return std::string(buf, at);
}

}  // namespace lanbeam::discovery
