#pragma once
// DER made by hand for tests of what reads certificates: names and the
// subjectAltName extension, in whatever string types a test wants.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "http/der.h"
#include "util/utf8.h"

namespace lanbeam::test {

using Der = std::vector<unsigned char>;

inline Der der(unsigned char tag, http::DerBytes content) {
  Der out;
  http::append_der(out, tag, content);
  return out;
}
inline Der der(unsigned char tag, std::string_view text) {
  return der(tag, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}
inline Der joined(std::initializer_list<Der> parts) {
  Der out;
  for (const Der& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// String types by their tags.
constexpr unsigned char UTF8 = 0x0C, PRINTABLE = 0x13, T61 = 0x14, IA5 = 0x16, VISIBLE = 0x1A, UNIVERSAL = 0x1C,
                        BMP = 0x1E, NUMERIC = 0x12;

// `text` as a value of a string type: UTF-8 for a UTF8String, two or four
// bytes a character for BMPString and UniversalString, one (the code point,
// Latin-1 at most) for the others.
inline Der text_value(unsigned char type, std::u32string_view text) {
  if (type == UTF8) {
    std::string utf8;
    for (char32_t c : text) append_utf8(utf8, c);
    return der(type, utf8);
  }
  const int unit = type == BMP ? 2 : type == UNIVERSAL ? 4 : 1;
  Der content;
  for (char32_t c : text)
    for (int shift = (unit - 1) * 8; shift >= 0; shift -= 8) content.push_back(static_cast<unsigned char>(c >> shift));
  return der(type, content);
}

// Attribute types: the last arc of 2.5.4.n (3 commonName, 6 country, 10 organization).
constexpr unsigned char COMMON_NAME = 3, COUNTRY = 6, ORGANIZATION = 10;

inline Der attribute(unsigned char type, const Der& value) {
  const Der oid = der(0x06, Der{0x55, 0x04, type});
  return der(0x30, joined({oid, value}));
}
inline Der relative_name(std::initializer_list<Der> attributes) { return der(0x31, joined(attributes)); }
inline Der name(std::initializer_list<Der> relative_names) { return der(0x30, joined(relative_names)); }
// A Name of one attribute per relative name.
inline Der simple_name(std::initializer_list<Der> attributes) {
  Der sets;
  for (const Der& a : attributes) {
    const Der set = der(0x31, a);
    sets.insert(sets.end(), set.begin(), set.end());
  }
  return der(0x30, sets);
}

}  // namespace lanbeam::test
