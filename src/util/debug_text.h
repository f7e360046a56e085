#pragma once
// Debug text of values in log records: quoted strings, Some(...) / None.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanbeam {

// `text` in double quotes with \\, \", \t, \r, \n, \0 escaped and other
// non-printable characters as \u{hex}. Invalid UTF-8 bytes become \u{fffd}.
std::string debug_quote(std::string_view text);
// The same, appended to `out`.
void debug_quote_to(std::string& out, std::string_view text);

// `None`, or `Some("...")` with the text debug-quoted.
std::string debug_optional(const std::optional<std::string>& text);

// `None`, or `Some(n)`.
std::string debug_optional(const std::optional<std::uint64_t>& number);

// The same two, appended to `out`.
void debug_optional_to(std::string& out, const std::optional<std::string>& text);
void debug_optional_to(std::string& out, const std::optional<std::uint64_t>& number);

}  // namespace lanbeam
