#pragma once
// The percent-encode sets of URLs and the helpers that apply them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/ascii.h"

namespace lanbeam::url {

// Bit flags: a byte belongs to a set when its table entry carries the set's bit.
enum EncodeSet : std::uint8_t {
  C0_CONTROL_SET = 1 << 0,
  FRAGMENT_SET = 1 << 1,
  QUERY_SET = 1 << 2,
  SPECIAL_QUERY_SET = 1 << 3,
  PATH_SET = 1 << 4,
  USERINFO_SET = 1 << 5,
  COMPONENT_SET = 1 << 6,
  FORM_URLENCODED_SET = 1 << 7,
};

namespace detail {

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::uint8_t sets, std::string_view bytes) {
    for (char c : bytes) t[static_cast<unsigned char>(c)] |= sets;
  };
  // Every set holds the C0 controls and every byte above "~"; a non-ASCII
  // code point is encoded byte by byte of its UTF-8 form.
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) t[b] = 0xFF;
  }
  constexpr std::uint8_t from_query =
      QUERY_SET | SPECIAL_QUERY_SET | PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
  constexpr std::uint8_t from_path = PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
  constexpr std::uint8_t from_userinfo = USERINFO_SET | COMPONENT_SET | FORM_URLENCODED_SET;
  constexpr std::uint8_t from_component = COMPONENT_SET | FORM_URLENCODED_SET;
  add(FRAGMENT_SET, " \"<>`");
  add(from_query, " \"#<>");
  add(SPECIAL_QUERY_SET, "'");
  add(from_path, "?^`{}");
  add(from_userinfo, "/:;=@[\\]|");
  add(from_component, "$%&+,");
  add(FORM_URLENCODED_SET, "!'()~");
  return t;
}

inline constexpr std::array<std::uint8_t, 256> ENCODE_TABLE = make_encode_table();

}  // namespace detail

// True when `byte` must be percent-encoded in `set`.
inline bool in_encode_set(unsigned char byte, EncodeSet set) { return (detail::ENCODE_TABLE[byte] & set) != 0; }

// Appends `byte` to `out`, as "%XX" when it is in `set`.
inline void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  const char enc[3] = {'%', UPPER_HEX_DIGITS[byte >> 4], UPPER_HEX_DIGITS[byte & 0xF]};
  out.append(enc, 3);
}

// Appends `text` to `out`, each byte in `set` as "%XX".
inline void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

}  // namespace lanbeam::url
