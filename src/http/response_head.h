#pragma once
// The status line and header fields of an HTTP/1.x response.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_error.h"

namespace lanbeam::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ResponseHead {
  std::uint8_t minor_version = 1;  // HTTP/1.minor
  std::uint16_t status = 0;
  std::string status_line;  // the first line without its line end
  HeaderList headers;       // names lower-cased, values without surrounding blanks
  std::size_t size = 0;     // bytes of the head, blank line included
};

// The value of the first field named `name` (lower-case), if any.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// True while `bytes` could still begin a status line ("HTTP/1."), so an
// answer in another protocol is refused at its first bytes.
bool may_begin_response(std::string_view bytes);

// True when a field named `name` holds `token` as one of its comma-separated
// elements, compared without regard to case: "close" is in "Upgrade, Close"
// but not in "xclose".
bool has_token(const HeaderList& headers, std::string_view name, std::string_view token);

// The body length announced by the "content-length" fields: nothing when there
// is none, a protocol error when a value is not a decimal number or two values
// differ.
std::expected<std::optional<std::uint64_t>, HttpError> content_length(const HeaderList& headers);

// Where the head ends (just past its blank line) when `bytes` holds all of it.
// `from` lets a caller that reads in pieces skip what it searched before.
std::optional<std::size_t> find_head_end(std::string_view bytes, std::size_t from = 0);

// Parses a whole head: `head` runs from the status line to the blank line
// that ends it, as find_head_end delimits it, so the end is searched for once.
// A protocol error with a short lower-case message when the bytes are no
// HTTP/1.x response head. Lines may end in CR LF or a bare LF.
std::expected<ResponseHead, HttpError> parse_response_head(std::string_view head);

}  // namespace lanbeam::http
