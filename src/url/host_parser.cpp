/*
 * Turns the host part of a URL into a kind and one normalized text. Brackets mean IPv6, and an
 * opaque host is only checked and percent-encoded. Any other input is percent-decoded, brought to
 * ASCII and then, if its last label looks like a number, must parse as IPv4; otherwise it is a
 * domain. The address parsers return integers that the serializers write out again, so different
 * spellings of an address end as the same text. Failures travel up as the error of a
 * std::expected.
 */
#include "url/host_parser.h"

#include <algorithm>
#include <optional>

#include "url/idna.h"
#include "url/percent_decode.h"
#include "url/percent_encode.h"
#include "util/ascii.h"
#include "util/ip_text.h"
#include "util/utf8.h"

namespace lanbeam::url {
namespace {

UrlError fail(std::string_view message) { return UrlError{std::string(message)}; }

// Forbidden host code points; a domain also may not hold C0 controls, "%" or DEL.
enum : std::uint8_t { FORBIDDEN_IN_HOST = 1, FORBIDDEN_IN_DOMAIN = 2 };

constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
  std::array<std::uint8_t, 256> t{};
  // The length is spelled out because the list begins with a NUL, which would otherwise end it at
  // once.
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) t[c] = FORBIDDEN_IN_HOST | FORBIDDEN_IN_DOMAIN;
  // Or-ing keeps the host bit that NUL, tab, line feed and carriage return already have; the other
  // controls are forbidden in domains only.
  for (int b = 0; b <= 0x1F; ++b) t[b] |= FORBIDDEN_IN_DOMAIN;
  t['%'] |= FORBIDDEN_IN_DOMAIN;
  t[0x7F] |= FORBIDDEN_IN_DOMAIN;
  return t;
}
constexpr std::array<std::uint8_t, 256> FORBIDDEN = make_forbidden_table();

bool holds_forbidden(std::string_view text, std::uint8_t kind) {
  return std::any_of(text.begin(), text.end(),
                     [kind](char c) { return (FORBIDDEN[static_cast<unsigned char>(c)] & kind) != 0; });
}

// One part of an IPv4 address: decimal, "0" octal or "0x" hex. Large values
// saturate, which is enough to tell them too big.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part is no number, but "0x" alone is: its prefix is removed, the loop has nothing to
  // read and the value is 0. A lone "0" stays decimal with the same result.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const bool ok = radix == 16 ? is_ascii_hex_digit(c) : radix == 10 ? is_ascii_digit(c) : (c >= '0' && c <= '7');
    if (!ok) return std::nullopt;
    // The cap of 2^40 lies above any IPv4 address, so a capped part still fails the range checks,
    // and 2^40 times 16 is far from overflowing 64 bits. Digits of all three radixes can share
    // hex_digit_value as they were checked above.
    value = std::min<std::uint64_t>(value * radix + hex_digit_value(c), std::uint64_t{1} << 40);
  }
  return value;
}

std::string serialize_ipv4(std::uint32_t address) {
  char buf[IPV4_TEXT_MAX];
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
      static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
  return std::string(buf, write_ipv4_text(buf, bytes));
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Two more than the longest address, for the brackets.
  char buf[IPV6_TEXT_MAX + 2];
  buf[0] = '[';
  char* end = write_ipv6_text(buf + 1, address);
  *end++ = ']';
  return std::string(buf, end);
}

std::expected<ParsedHost, UrlError> parse_opaque_host(std::string_view input) {
  // "%" passes here, as it carries only the domain bit, so an opaque host may hold percent
  // escapes.
  if (holds_forbidden(input, FORBIDDEN_IN_HOST)) return std::unexpected(fail("invalid domain character"));
  ParsedHost host{HostKind::Opaque, {}};
  percent_encode_append(host.text, input, C0_CONTROL_SET);
  return host;
}

// Domain to ASCII: an all-ASCII domain is only lower-cased; UTS #46 runs only
// when a non-ASCII code point is present.
std::expected<std::string, UrlError> domain_to_ascii(std::string domain) {
  const bool ascii =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    ascii_lower_in_place(domain);
  } else {
    // Bytes that are not UTF-8 are scrubbed first, so the conversion is given valid UTF-8 only.
    auto converted = idna_to_ascii(is_valid_utf8(domain) ? domain : scrub_utf8(domain));
    if (!converted) return std::unexpected(fail("invalid international domain name"));
    domain = std::move(*converted);
  }
  if (domain.empty()) return std::unexpected(fail("empty host"));
  // Checked on the final text, because decoding and conversion can bring such bytes in: "a%2Fb"
  // arrives here as "a/b" and is refused.
  if (holds_forbidden(domain, FORBIDDEN_IN_DOMAIN)) return std::unexpected(fail("invalid domain character"));
  return domain;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
  // Made only on a failure: a host that is an address parses without one.
  const auto error = [] { return std::unexpected(fail("invalid IPv4 address")); };
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    // Tested before a part is read, so a fifth part fails instead of being written past the array.
    if (count == 4) return error();
    const std::size_t dot = input.find('.', start);
    const std::string_view part = input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    const auto number = parse_ipv4_number(part);
    if (!number) return error();
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return error();
  }
  std::uint64_t address = numbers[count - 1];
  // The last part fills all the bytes the earlier ones leave. With two parts it must be below
  // 2^24: "127.1" gives 127 shifted left by 24, plus 1, which is 127.0.0.1.
  if (address >= (std::uint64_t{1} << (8 * (5 - count)))) return error();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

namespace {

// The dotted IPv4 address that ends an IPv6 address, written into the pieces
// at `piece` and `piece + 1`; false when it is not four decimal parts of at
// most 255 without leading zeros.
bool parse_ipv4_tail(std::string_view input, std::array<std::uint16_t, 8>& address, int piece) {
  int numbers_seen = 0;
  std::size_t p = 0;
  while (p < input.size()) {
    if (numbers_seen > 0) {
      // After the first number a dot must follow, and after the fourth nothing may, so trailing
      // text fails as well.
      if (input[p] != '.' || numbers_seen == 4) return false;
      ++p;
    }
    if (p >= input.size() || !is_ascii_digit(input[p])) return false;
    int value = -1;
    for (; p < input.size() && is_ascii_digit(input[p]); ++p) {
      // A digit after a value of 0 means a leading zero, as in "01".
      if (value == 0) return false;
      value = (value == -1 ? 0 : value * 10) + (input[p] - '0');
      if (value > 255) return false;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2) ++piece;
  }
  return numbers_seen == 4;
}

}  // namespace

std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view input) {
  const auto error = std::unexpected(fail("invalid IPv6 address"));
  std::array<std::uint16_t, 8> address{};
  // Here compress is the index of the first piece after the "::", or -1 while none was met.
  int piece = 0, compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return error;
    p += 2;
    // The "::" itself takes up one zero piece, so it stands for at least one.
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return error;
    if (input[p] == ':') {
      // A second "::" would leave open how many zeros each one stands for.
      if (compress != -1) return error;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
      value = value * 16 + hex_digit_value(input[p]);
      ++p, ++length;
    }
    if (p < n && input[p] == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) return error;
      // The digits before the dot were read as hex, so the tail starts again at the first of them.
      // It needs two free pieces, hence the limit of 6 above.
      if (!parse_ipv4_tail(input.substr(p - length), address, piece)) return error;
      piece += 2;
      break;
    }
    if (p < n && input[p] == ':') {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that never comes.
      if (p >= n) return error;
    } else if (p < n) {
      return error;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // The pieces after the "::" move to the end, last one first, and the zeros take their places.
    // For "1::2" compress is 2 and piece 3, so one swap puts the 2 from index 2 into index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece, --swaps;
    }
  } else if (piece != 8) {
    return error;
  }
  return address;
}

std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool is_opaque) {
  // Brackets are handled before the opaque case, so an IPv6 address parses the same for both kinds
  // of URL.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(fail("invalid IPv6 address"));
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return ParsedHost{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(ascii.error());
  // From here on there is no falling back to a domain: "1.2.3.4.5" ends in a number and is an
  // error. The test runs on the decoded text, so escaped digits count too.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return ParsedHost{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return ParsedHost{HostKind::Domain, std::move(*ascii)};
}

}  // namespace lanbeam::url
