#include "http/certificate_host.h"

#include <algorithm>

#include "http/public_suffix.h"
#include "util/ascii.h"

namespace lanbeam::http {
namespace {

constexpr unsigned char TAG_SEQUENCE = 0x30;
constexpr unsigned char TAG_DNS_NAME = 0x82;    // [2] IMPLICIT IA5String
constexpr unsigned char TAG_IP_ADDRESS = 0x87;  // [7] IMPLICIT OCTET STRING

bool is_ldh(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

// A label of letters, digits and hyphens that neither starts nor ends with a hyphen.
bool is_host_label(std::string_view label) {
  return !label.empty() && std::ranges::all_of(label, is_ldh) && label.front() != '-' && label.back() != '-';
}

// What follows "*." in a wildcard pattern: two labels or more. nullopt
// for any other pattern, which then names itself only.
std::optional<std::string_view> wildcard_base(std::string_view pattern) {
  if (!pattern.starts_with("*.")) return std::nullopt;
  const std::string_view base = pattern.substr(2);
  int labels = 0;
  for (std::size_t start = 0; start <= base.size(); ++labels) {
    const std::size_t dot = std::min(base.find('.', start), base.size());
    if (!is_host_label(base.substr(start, dot - start))) return std::nullopt;
    start = dot + 1;
  }
  if (labels < 2) return std::nullopt;
  return base;
}

}  // namespace

std::optional<AltNames> read_alt_names(DerBytes extension) {
  DerReader outer(extension);
  const auto sequence = outer.next();
  if (!sequence || sequence->tag != TAG_SEQUENCE || !outer.at_end()) return std::nullopt;
  AltNames names;
  DerReader entries(sequence->content);
  while (!entries.at_end()) {
    const auto entry = entries.next();
    if (!entry) return std::nullopt;
    if (entry->tag == TAG_DNS_NAME)
      names.dns_names.emplace_back(reinterpret_cast<const char*>(entry->content.data()), entry->content.size());
    else if (entry->tag == TAG_IP_ADDRESS)
      names.addresses.push_back(entry->content);
  }
  return names;
}

bool dns_name_matches(std::string_view pattern, std::string_view host) {
  // A name with a NUL in it is malformed: it names nothing.
  if (pattern.empty() || pattern.find('\0') != std::string_view::npos) return false;
  const auto base = wildcard_base(pattern);
  if (!base) return ascii_iequals(pattern, host);
  if (is_public_suffix(ascii_lower(*base))) return false;
  if (host.size() < base->size() + 2) return false;
  const std::string_view label = host.substr(0, host.size() - base->size() - 1);
  if (host[label.size()] != '.' || !ascii_iequals(host.substr(label.size() + 1), *base)) return false;
  // A literal "*" in the host stands for itself.
  return label == "*" || std::ranges::all_of(label, is_ldh);
}

bool certificate_names_host(DerBytes extension, std::string_view host) {
  const auto names = read_alt_names(extension);
  return names && std::ranges::any_of(names->dns_names,
                                      [&](std::string_view pattern) { return dns_name_matches(pattern, host); });
}

bool certificate_names_address(DerBytes extension, DerBytes address) {
  const auto names = read_alt_names(extension);
  return !address.empty() && names &&
         std::ranges::any_of(names->addresses, [&](DerBytes entry) { return std::ranges::equal(entry, address); });
}

}  // namespace lanbeam::http
