#pragma once
// ASCII byte helpers for the parsers and protocol code. They never consult a
// locale, and bytes outside ASCII (UTF-8 sequences among them) pass through.

#include <string>
#include <string_view>

namespace lanbeam {

// Character classes. They take an int so that the parsers' code-point-or-end
// values and plain chars both fit; bytes above 0x7F belong to none.
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// `text` with A-Z lower-cased.
std::string ascii_lower(std::string_view text);
void ascii_lower_in_place(std::string& text);

// Equal when compared with A-Z lower-cased.
bool ascii_iequals(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (0-9, a-f, A-F), else -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sixteen digits by value, for writing hexadecimal.
inline constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";
inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";

}  // namespace lanbeam
