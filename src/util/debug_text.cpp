#include "util/debug_text.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "util/unicode.h"
#include "util/utf8.h"

namespace lanbeam {
namespace {

bool is_printable(char32_t c) { return c == ' ' || unicode::has_flag(c, unicode::PRINTABLE); }

// Printable ASCII that is written as itself; a table, as every header of
// every answer passes through here.
constexpr std::array<bool, 256> PLAIN_ASCII = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = ' '; c <= '~'; ++c) plain[c] = c != '\\' && c != '"';
  return plain;
}();

bool is_plain_ascii(char c) { return PLAIN_ASCII[static_cast<unsigned char>(c)]; }

std::string_view simple_escape(char32_t c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\0':
      return "\\0";
    default:
      return {};
  }
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  debug_quote_to(out, text);
  return out;
}

void debug_quote_to(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t start = 0; start < text.size();) {
    // Most text is plain ASCII that needs no escape: copy such runs whole.
    std::size_t plain = start;
    while (plain < text.size() && is_plain_ascii(text[plain])) ++plain;
    if (plain != start) {
      out.append(text, start, plain - start);
      start = plain;
      continue;
    }
    const Utf8Char c = decode_utf8(text, start);
    const std::string_view bytes = text.substr(start, c.length);
    start += c.length;
    if (const std::string_view escape = simple_escape(c.code_point); !escape.empty()) {
      out += escape;
    } else if (!c.valid) {
      out += "\\u{fffd}";
    } else if (!is_printable(c.code_point)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c.code_point));
    } else {
      out += bytes;
    }
  }
  out.push_back('"');
}

std::string debug_optional(const std::optional<std::string>& text) {
  std::string out;
  debug_optional_to(out, text);
  return out;
}

std::string debug_optional(const std::optional<std::uint64_t>& number) {
  std::string out;
  debug_optional_to(out, number);
  return out;
}

void debug_optional_to(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_quote_to(out, *text);
  out += ')';
}

void debug_optional_to(std::string& out, const std::optional<std::uint64_t>& number) {
  if (!number) {
    out += "None";
    return;
  }
  char digits[24];
  out += "Some(";
  out.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
  out += ')';
}

}  // namespace lanbeam
