#pragma once
// The text forms of IP addresses, written into the caller's buffer: the URL
// serializer and the address report both write addresses on every cycle, so
// nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/ascii.h"
#include "util/ipv6_zero_run.h"

namespace lanbeam {

// The longest texts the writers below produce.
inline constexpr std::size_t IPV4_TEXT_MAX = 15;  // "255.255.255.255"
inline constexpr std::size_t IPV6_TEXT_MAX = 39;  // eight groups of four digits

// Dotted decimal without leading zeros ("192.0.2.10") from `at`; returns the end.
inline char* write_ipv4_text(char* at, const std::array<std::uint8_t, 4>& address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) *at++ = '.';
    const unsigned value = address[i];
    if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
    *at++ = static_cast<char>('0' + value % 10);
  }
  return at;
}

namespace detail {

// Lower-case hexadecimal without leading zeros; "0" for zero.
inline char* write_ipv6_group(char* at, unsigned group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (group >> shift) & 0xf;
    started = started || digit != 0 || shift == 0;
    if (started) *at++ = LOWER_HEX_DIGITS[digit];
  }
  return at;
}

inline char* write_ipv6_groups(char* at, const std::array<std::uint16_t, 8>& groups, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) *at++ = ':';
    at = write_ipv6_group(at, groups[i]);
  }
  return at;
}

}  // namespace detail

// The canonical IPv6 text of eight groups: lower-case hexadecimal without
// leading zeros, the first of the longest runs of two or more zero groups as
// "::", no dotted tail and no brackets. From `at`; returns the end.
inline char* write_ipv6_text(char* at, const std::array<std::uint16_t, 8>& groups) {
  const ZeroRun run = ipv6_zero_run(groups);
  if (run.length == 0) return detail::write_ipv6_groups(at, groups, 0, groups.size());
  at = detail::write_ipv6_groups(at, groups, 0, run.start);
  *at++ = ':';
  *at++ = ':';
  return detail::write_ipv6_groups(at, groups, run.start + run.length, groups.size());
}

}  // namespace lanbeam
