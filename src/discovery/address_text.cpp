#include "discovery/address_text.h"

#include <algorithm>
#include <cstring>

#include "util/ascii.h"
#include "util/fatal.h"

namespace lanbeam::discovery {
namespace {

bool is_ipv4_mapped(const std::array<std::uint8_t, 16>& address) {
  return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xff && address[11] == 0xff;
}

}  // namespace

AddressText::AddressText(std::string_view text) {
  if (text.size() > CAPACITY) fatal_stop("an address text longer than any address's");
  std::memcpy(chars_.data(), text.data(), text.size());
  size_ = static_cast<std::uint8_t>(text.size());
}

AddressText::AddressText(const std::array<std::uint8_t, 4>& ipv4) { end_at(write_ipv4_text(chars_.data(), ipv4)); }

AddressText::AddressText(const std::array<std::uint8_t, 16>& ipv6) {
  char* at = chars_.data();
  if (is_ipv4_mapped(ipv6)) {
    for (const char c : std::string_view("::ffff:")) *at++ = c;
    end_at(write_ipv4_text(at, {ipv6[12], ipv6[13], ipv6[14], ipv6[15]}));
    return;
  }
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(ipv6[2 * i] << 8 | ipv6[2 * i + 1]);
  }
  end_at(write_ipv6_text(at, groups));
}

AddressText::AddressText(const std::array<std::uint8_t, 6>& mac) {
  char* at = chars_.data();
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i != 0) *at++ = ':';
    *at++ = LOWER_HEX_DIGITS[mac[i] >> 4];
    *at++ = LOWER_HEX_DIGITS[mac[i] & 0xf];
  }
  end_at(at);
}

std::string ipv4_text(const std::array<std::uint8_t, 4>& address) { return std::string(AddressText(address).view()); }

std::string ipv6_text(const std::array<std::uint8_t, 16>& address) { return std::string(AddressText(address).view()); }

std::string mac_text(const std::array<std::uint8_t, 6>& address) { return std::string(AddressText(address).view()); }

}  // namespace lanbeam::discovery
