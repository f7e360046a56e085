#include "server/web/escape.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace lanbeam::server::web {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Calls `write` with well-formed UTF-8: `text` itself, or its scrubbed copy.
template <typename Write>
void with_valid_utf8(std::string_view text, Write write) {
  if (is_valid_utf8(text)) {
    write(text);
  } else {
    write(std::string_view(scrub_utf8(text)));
  }
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
  with_valid_utf8(text, [&out](std::string_view valid) {
    for (const char c : valid) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          if (is_control(static_cast<unsigned char>(c))) {
            out += REPLACEMENT;
          } else {
            out += c;
          }
      }
    }
  });
}

std::string html_escape(std::string_view text) {
  std::string out;
  append_html_escaped(out, text);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  with_valid_utf8(text, [&out](std::string_view valid) {
    for (const char c : valid) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (is_control(byte)) {
            const char escape[] = {'\\', 'u', '0', '0', LOWER_HEX_DIGITS[byte >> 4], LOWER_HEX_DIGITS[byte & 0xF]};
            out.append(escape, sizeof escape);
          } else {
            out += c;
          }
      }
    }
  });
  out += '"';
}

}  // namespace lanbeam::server::web
