#include "server/intake/report.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "url/form_urlencode.h"
#include "url/host_parser.h"
#include "util/ascii.h"
#include "util/debug_text.h"
#include "util/ip_text.h"

namespace lanbeam::server::intake {

namespace {

constexpr std::size_t MAX_LABEL_SIZE = 63;
constexpr std::size_t MAX_NAME_SIZE = 253;

bool is_label(std::string_view label) {
  if (label.empty() || label.size() > MAX_LABEL_SIZE) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_alphanumeric(c) || c == '-'; });
}

// One decimal part of a dotted IPv4 address: 0 to 255, no sign, no leading
// zero (which some readers take for octal).
std::optional<std::uint8_t> ipv4_part(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The fields, each with its check and the reason given when a value fails it.
struct Field {
  std::string_view name;
  std::optional<std::string> (*normalize)(std::string_view);
  std::string_view reason;
};

constexpr std::array<Field, 3> ADDRESS_FIELDS = {{
    {"inet", normalize_inet, "not an IPv4 address in dotted decimal"},
    {"inet6", normalize_inet6, "not an IPv6 address"},
    {"ether", normalize_ether, "not a MAC address of six bytes"},
}};
constexpr std::string_view HOST_REASON =
    "not a host name: labels of letters, digits and inner hyphens, 1 to 63 bytes each, 253 in all";
constexpr std::string_view VERSION_REASON = "longer than 64 bytes or not printable ASCII";

std::unexpected<ReportError> refuse(std::string_view field, std::string_view value, std::string_view reason) {
  return std::unexpected(ReportError{std::string(field), std::string(value), std::string(reason)});
}

// A key's values, each checked; the stored forms sorted without duplicates.
std::expected<std::vector<std::string>, ReportError> read_values(const std::vector<url::FormPair>& pairs,
                                                                 const Field& field) {
  std::vector<std::string> values;
  std::size_t given = 0;
  for (const auto& pair : pairs) {
    if (pair.name != field.name) continue;
    if (++given > MAX_VALUES_PER_KEY) return refuse(field.name, pair.value, "more than 64 values");
    auto stored = field.normalize(pair.value);
    if (!stored) return refuse(field.name, pair.value, field.reason);
    values.push_back(std::move(*stored));
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// A single-valued key: given once, or repeated with the same value.
std::expected<std::optional<std::string>, ReportError> read_one(const std::vector<url::FormPair>& pairs,
                                                                std::string_view name) {
  std::optional<std::string> value;
  for (const auto& pair : pairs) {
    if (pair.name != name) continue;
    if (value && *value != pair.value) return refuse(name, pair.value, "given twice with different values");
    value = pair.value;
  }
  return value;
}

}  // namespace

std::optional<std::string> normalize_host(std::string_view text) {
  if (text.empty() || text.size() > MAX_NAME_SIZE) return std::nullopt;
  for (std::string_view rest = text;;) {
    const std::size_t dot = rest.find('.');
    if (!is_label(rest.substr(0, dot))) return std::nullopt;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return ascii_lower(text);
}

std::optional<std::array<std::uint8_t, 4>> read_inet(std::string_view text) {
  std::array<std::uint8_t, 4> address{};
  for (std::size_t i = 0; i < address.size(); ++i) {
    const std::size_t dot = i + 1 < address.size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto part = ipv4_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    address[i] = *part;
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return address;
}

std::optional<std::string> normalize_inet(std::string_view text) {
  const auto address = read_inet(text);
  if (!address) return std::nullopt;
  char buffer[IPV4_TEXT_MAX];
  return std::string(buffer, write_ipv4_text(buffer, *address));
}

std::optional<std::string> normalize_inet6(std::string_view text) {
  // The URL parser's IPv6 reader takes every standard text form (a "::" run,
  // an IPv4 tail) and nothing else; a zone ("%eth0") is no part of an
  // address another host can use.
  const auto groups = url::parse_ipv6(text);
  if (!groups) return std::nullopt;
  char buffer[IPV6_TEXT_MAX];
  return std::string(buffer, write_ipv6_text(buffer, *groups));
}

std::optional<std::string> normalize_ether(std::string_view text) {
  // Six pairs of hexadecimal digits, separated by ":" or "-" throughout.
  if (text.size() != 17) return std::nullopt;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return std::nullopt;
  std::string stored(17, ':');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != separator) return std::nullopt;
    } else {
      if (!is_ascii_hex_digit(text[i])) return std::nullopt;
      stored[i] = ascii_lower(text[i]);
    }
  }
  return stored;
}

std::expected<Report, ReportError> parse_report(std::string_view query) {
  const auto pairs = url::parse_form_urlencoded(query);
  Report report;
  auto host = read_one(pairs, "host");
  if (!host) return std::unexpected(std::move(host.error()));
  if (!*host) return refuse("host", "", "missing");
  auto name = normalize_host(**host);
  if (!name) return refuse("host", **host, HOST_REASON);
  report.host = std::move(*name);

  auto version = read_one(pairs, "version");
  if (!version) return std::unexpected(std::move(version.error()));
  if (*version) {
    const std::string& text = **version;
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (text.size() > MAX_VERSION_SIZE || !printable) return refuse("version", text, VERSION_REASON);
    report.version = text;
  }

  std::vector<std::string>* lists[] = {&report.inet, &report.inet6, &report.ether};
  for (std::size_t i = 0; i < ADDRESS_FIELDS.size(); ++i) {
    auto values = read_values(pairs, ADDRESS_FIELDS[i]);
    if (!values) return std::unexpected(std::move(values.error()));
    *lists[i] = std::move(*values);
  }
  return report;
}

std::string describe(const ReportError& error) {
  std::string text = error.field;
  text += ' ';
  if (!error.value.empty() || error.reason != "missing") {
    debug_quote_to(text, error.value);
    text += ": ";
  }
  text += error.reason;
  return text;
}

}  // namespace lanbeam::server::intake
