#pragma once
// Text forms of the addresses in the address report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/ip_text.h"

namespace lanbeam::discovery {

// One address's text, held in place rather than on the heap: the report is
// built and copied every cycle, and every text below fits.
class AddressText {
 public:
  // The longest text: an IPv6 address of eight four-digit groups.
  static constexpr std::size_t CAPACITY = IPV6_TEXT_MAX;

  AddressText() = default;
  // A text that does not fit is a broken expectation: the program stops.
  AddressText(std::string_view text);
  AddressText(const char* text) : AddressText(std::string_view(text)) {}
  // Dotted decimal without leading zeros: "192.0.2.10".
  explicit AddressText(const std::array<std::uint8_t, 4>& ipv4);
  // The canonical RFC 5952 form: lower-case groups without leading zeros, the
  // first of the longest runs of two or more zero groups as "::", a dotted tail
  // only for IPv4-mapped addresses ("::ffff:192.0.2.10"), no zone.
  explicit AddressText(const std::array<std::uint8_t, 16>& ipv6);
  // Six two-digit lower-case hexadecimal bytes joined by ":" (17 characters).
  explicit AddressText(const std::array<std::uint8_t, 6>& mac);

  std::string_view view() const { return {chars_.data(), size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  friend bool operator==(const AddressText& a, const AddressText& b) { return a.view() == b.view(); }

 private:
  void end_at(const char* end) { size_ = static_cast<std::uint8_t>(end - chars_.data()); }

  std::array<char, CAPACITY> chars_{};
  std::uint8_t size_ = 0;
};

// The same texts as strings.
std::string ipv4_text(const std::array<std::uint8_t, 4>& address);
std::string ipv6_text(const std::array<std::uint8_t, 16>& address);
std::string mac_text(const std::array<std::uint8_t, 6>& address);

}  // namespace lanbeam::discovery
