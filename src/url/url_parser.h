#pragma once
// Entry points of the URL parser beyond url.h, for tests and benchmarks.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "url/url.h"

namespace lanbeam::url {

// parse_url with a smaller size limit, so that the limit can be tested
// without gigabytes of input.
std::expected<Url, UrlError> parse_url_with_limit(std::string_view input, const Url* base, std::size_t max_size);

// A part of a text: from `begin` up to, not including, `end`.
struct TextSpan {
  std::size_t begin = 0, end = 0;
};

// Where `input`, parsed as a URL without a base, holds a non-empty password:
// from the byte after the ":" that opens it up to the "@" that ends the user
// information. Nothing when `input` is no URL or its URL has no password.
std::optional<TextSpan> find_password(std::string_view input);

}  // namespace lanbeam::url
