#include "http/x509_name.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace lanbeam::http {
namespace {

constexpr unsigned char TAG_OID = 0x06;
constexpr unsigned char TAG_UTF8 = 0x0C;
constexpr unsigned char TAG_SEQUENCE = 0x30;
constexpr unsigned char TAG_SET = 0x31;

bool is_scalar_value(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// The UTF-8 form of a value of a character string type with `unit` bytes
// per character (0: UTF-8 already; 1: each byte one character, as Latin-1).
std::optional<std::string> to_utf8(DerBytes text, int unit) {
  std::string out;
  if (unit == 0) {
    out.assign(text.begin(), text.end());
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
  }
  if (text.size() % static_cast<std::size_t>(unit) != 0) return std::nullopt;
  for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(unit)) {
    char32_t cp = 0;
    for (int i = 0; i < unit; ++i) cp = (cp << 8) | text[at + static_cast<std::size_t>(i)];
    if (!is_scalar_value(cp)) return std::nullopt;
    append_utf8(out, cp);
  }
  return out;
}

// Bytes per character of the string types that are compared as text; -1
// for a type whose value is compared as it stands.
int text_unit(unsigned char tag) {
  switch (tag) {
    case 0x0C:  // UTF8String
      return 0;
    case 0x13:  // PrintableString
    case 0x14:  // T61String
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
      return 1;
    case 0x1E:  // BMPString
      return 2;
    case 0x1C:  // UniversalString
      return 4;
    default:
      return -1;
  }
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trimmed, inner white space runs made one blank, A-Z lower-cased; bytes
// of multi-byte characters pass through.
std::string fold(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!is_space(text[at])) {
      out.push_back(text[at] >= 'A' && text[at] <= 'Z' ? static_cast<char>(text[at] | 0x20) : text[at]);
      continue;
    }
    out.push_back(' ');
    while (at + 1 < text.size() && is_space(text[at + 1])) ++at;
  }
  return out;
}

// One AttributeTypeAndValue in its comparison form.
std::optional<std::vector<unsigned char>> canonical_attribute(const DerElement& attribute) {
  if (attribute.tag != TAG_SEQUENCE) return std::nullopt;
  DerReader parts(attribute.content);
  const auto type = parts.next();
  const auto value = parts.next();
  if (!type || !value || type->tag != TAG_OID || !parts.at_end()) return std::nullopt;
  std::vector<unsigned char> inner;
  append_der(inner, TAG_OID, type->content);
  const int unit = text_unit(value->tag);
  if (unit < 0) {
    append_der(inner, value->tag, value->content);
  } else {
    const auto text = to_utf8(value->content, unit);
    if (!text) return std::nullopt;
    const std::string folded = fold(*text);
    append_der(inner, TAG_UTF8, {reinterpret_cast<const unsigned char*>(folded.data()), folded.size()});
  }
  std::vector<unsigned char> out;
  append_der(out, TAG_SEQUENCE, inner);
  return out;
}

// The order of a DER SET OF: by the bytes, a prefix first. (A loop rather
// than std::lexicographical_compare, whose memcmp GCC 12 at -O3 reports as
// reading past any object, a false positive.)
bool encoding_less(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return a.size() < b.size();
}

}  // namespace

std::optional<std::vector<unsigned char>> canonical_name(DerBytes name) {
  DerReader outer(name);
  const auto sequence = outer.next();
  if (!sequence || sequence->tag != TAG_SEQUENCE || !outer.at_end()) return std::nullopt;
  std::vector<unsigned char> out;
  DerReader relative_names(sequence->content);
  while (!relative_names.at_end()) {
    const auto set = relative_names.next();
    if (!set || set->tag != TAG_SET) return std::nullopt;
    std::vector<std::vector<unsigned char>> attributes;
    DerReader members(set->content);
    while (!members.at_end()) {
      const auto attribute = members.next();
      if (!attribute) return std::nullopt;
      auto folded = canonical_attribute(*attribute);
      if (!folded) return std::nullopt;
      attributes.push_back(std::move(*folded));
    }
    // An empty relative name leaves nothing behind.
    if (attributes.empty()) continue;
    std::ranges::sort(attributes, encoding_less);
    std::vector<unsigned char> joined;
    for (const auto& attribute : attributes) joined.insert(joined.end(), attribute.begin(), attribute.end());
    append_der(out, TAG_SET, joined);
  }
  return out;
}

}  // namespace lanbeam::http
