#include "http/response_head.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/ascii.h"
#include "util/fatal.h"

namespace lanbeam::http {
namespace {

constexpr std::string_view VERSION_PREFIX = "HTTP/1.";
constexpr std::size_t USUAL_FIELDS = 8;

// Which bytes may stand in a field name (token characters) and in a field
// value (visible characters, blanks, tabs and obs-text bytes). Tables, as
// every byte of every answer's head is looked up.
enum ByteClass : std::uint8_t { TOKEN = 1, VALUE = 2 };

constexpr std::array<std::uint8_t, 256> BYTE_CLASSES = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < classes.size(); ++c) {
    if (c == '\t' || (c >= 0x20 && c != 0x7f)) classes[c] |= VALUE;
    if (is_ascii_alphanumeric(static_cast<int>(c))) classes[c] |= TOKEN;
  }
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) classes[static_cast<unsigned char>(c)] |= TOKEN;
  return classes;
}();

bool all_in_class(std::string_view text, ByteClass wanted) {
  return std::all_of(text.begin(), text.end(),
                     [wanted](char c) { return (BYTE_CLASSES[static_cast<unsigned char>(c)] & wanted) != 0; });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls visit(element) for each comma-separated element of every field named
// `name`, blanks around it trimmed; stops when visit returns false.
template <typename Visit>
bool each_element(const HeaderList& headers, std::string_view name, Visit&& visit) {
  for (const auto& [key, value] : headers) {
    if (key != name) continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      if (!visit(trim_blanks(rest.substr(0, comma)))) return false;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
}

HttpError protocol_error(std::string message) { return make_error(HttpErrorKind::Protocol, std::move(message)); }

// Splits off the next line (without CR LF or LF); the rest of the text when
// no line end follows.
std::string_view next_line(std::string_view& rest) {
  const std::size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::expected<void, HttpError> parse_status_line(std::string_view line, ResponseHead& head) {
  // "HTTP/1.x" SP 3DIGIT [SP reason]
  if (line.size() < 12 || !line.starts_with(VERSION_PREFIX) || !is_ascii_digit(line[7]) || line[8] != ' ' ||
      !is_ascii_digit(line[9]) || !is_ascii_digit(line[10]) || !is_ascii_digit(line[11]) || line[9] == '0')
    return std::unexpected(protocol_error("invalid status line"));
  if (line.size() > 12 && line[12] != ' ') return std::unexpected(protocol_error("invalid status line"));
  if (!all_in_class(line, VALUE)) return std::unexpected(protocol_error("invalid status line"));
  head.minor_version = static_cast<std::uint8_t>(line[7] - '0');
  head.status = static_cast<std::uint16_t>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
  head.status_line = std::string(line);
  return {};
}

std::expected<void, HttpError> parse_field(std::string_view line, HeaderList& headers) {
  if (line.front() == ' ' || line.front() == '\t') return std::unexpected(protocol_error("folded header line"));
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(protocol_error("invalid header name"));
  const std::string_view name = line.substr(0, colon);
  if (!all_in_class(name, TOKEN)) return std::unexpected(protocol_error("invalid header name"));
  const std::string_view value = trim_blanks(line.substr(colon + 1));
  if (!all_in_class(value, VALUE)) return std::unexpected(protocol_error("invalid header value"));
  // Lower-cased in place in the field's own copy, so no second string is made.
  ascii_lower_in_place(headers.emplace_back(name, value).first);
  return {};
}

}  // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

bool may_begin_response(std::string_view bytes) {
  const std::size_t known = std::min(bytes.size(), VERSION_PREFIX.size());
  return bytes.substr(0, known) == VERSION_PREFIX.substr(0, known);
}

bool has_token(const HeaderList& headers, std::string_view name, std::string_view token) {
  return !each_element(headers, name, [&](std::string_view element) { return !ascii_iequals(element, token); });
}

std::expected<std::optional<std::uint64_t>, HttpError> content_length(const HeaderList& headers) {
  std::optional<std::uint64_t> length;
  const bool valid = each_element(headers, "content-length", [&](std::string_view element) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(element.data(), element.data() + element.size(), value);
    // Digits only (no sign), within 64 bits, and the same value every time.
    if (error != std::errc{} || end != element.data() + element.size() || (length && *length != value)) return false;
    length = value;
    return true;
  });
  if (!valid) return std::unexpected(protocol_error("invalid content-length"));
  return length;
}

std::optional<std::size_t> find_head_end(std::string_view bytes, std::size_t from) {
  // The head ends at the first empty line: LF followed by LF or by CR LF.
  for (std::size_t lf = bytes.find('\n', from); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
    if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n') return lf + 3;
  }
  return std::nullopt;
}

std::expected<ResponseHead, HttpError> parse_response_head(std::string_view head_bytes) {
  ResponseHead head;
  head.size = head_bytes.size();
  std::string_view rest = head_bytes;
  // Room for the fields of a usual answer, reserved without counting its
  // lines first; a head with more grows the list.
  head.headers.reserve(USUAL_FIELDS);
  if (auto status = parse_status_line(next_line(rest), head); !status) return std::unexpected(status.error());
  for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest))
    if (auto field = parse_field(line, head.headers); !field) return std::unexpected(field.error());
  // The caller delimited the head with find_head_end: it ends at its first
  // blank line.
  if (!rest.empty() || !(head_bytes.ends_with("\n\n") || head_bytes.ends_with("\n\r\n")))
    fatal_stop("a response head parsed without its end found first");
  return head;
}

}  // namespace lanbeam::http
