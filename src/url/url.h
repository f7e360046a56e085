#pragma once
// URLs as the WHATWG URL Standard parses and serializes them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lanbeam::url {

// The longest href the parser produces (offsets are 32-bit).
inline constexpr std::size_t MAX_URL_SIZE = 0xFFFFFFFFu;

enum class HostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque, Empty };

// A parsed URL. Every accessor returns the component in serialized form.
class Url {
 public:
  // The whole serialization ("href"), fragment included.
  const std::string& href() const;
  // "http", "https", ... without the ":".
  std::string_view scheme() const;
  bool is_special() const;
  std::string_view username() const;
  std::string_view password() const;
  bool has_credentials() const;  // a non-empty username or password
  HostKind host_kind() const;
  // The serialized host: a domain, dotted IPv4, "[v6]" in brackets, an opaque
  // host; empty when there is none.
  std::string_view host() const;
  // The port when the URL names one other than its scheme's default.
  std::optional<std::uint16_t> port() const;
  // port(), else the scheme's default (80 http, 443 https, ...), else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  std::string_view path() const;
  std::optional<std::string_view> query() const;     // without the "?"
  std::optional<std::string_view> fragment() const;  // without the "#"

  // Appends "name=value" form-urlencoded to the query: "?" opens a missing
  // query, "&" goes in front when the query is not empty, an existing query
  // stays byte for byte and the fragment stays at the end.
  void append_query_pair(std::string_view name, std::string_view value);
  // Makes room for `size` more bytes, so that a run of appended pairs grows
  // the text once.
  void reserve_more(std::size_t size);

 private:
  friend class UrlParser;
  std::string href_;
  // Offsets into href_, each the index of the byte it points at (a component
  // runs from its begin up to, not including, its end):
  //
  //   https://user:pass@example.com:8080/a/b?q=1#frag
  //        |  |   ||   ||          |    |   |   |
  //        |  |   ||   ||          |    |   |   query_end_
  //        |  |   ||   ||          |    |   path_end_
  //        |  |   ||   ||          |    path_begin_
  //        |  |   ||   ||          host_end_
  //        |  |   ||   |host_begin_
  //        |  |   ||   password_end_
  //        |  |   |password_begin_
  //        |  |   username_end_
  //        |  username_begin_
  //        scheme_end_
  //
  // Without user information the four user offsets sit together at
  // host_begin_. The port is kept as a number only. A hostless path that starts with "//" is written after "/.",
  // which path_begin_ skips. A query runs from path_end_ + 1 ("?" excluded) to
  // query_end_, a fragment from query_end_ + 1 to the end.
  std::uint32_t scheme_end_ = 0, username_begin_ = 0, username_end_ = 0, password_begin_ = 0, password_end_ = 0,
                host_begin_ = 0, host_end_ = 0, path_begin_ = 0, path_end_ = 0, query_end_ = 0;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool has_query_ = false, has_fragment_ = false, opaque_path_ = false, special_ = false;
};

struct UrlError {
  // One of: "relative URL without a base", "empty host", "invalid international
  // domain name", "invalid port number", "invalid IPv4 address", "invalid IPv6
  // address", "invalid domain character", "URLs more than 4 GB are not
  // supported", or another short lower-case phrase for rarer failures.
  std::string message;
};

// The basic URL parser, without or with a base URL.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" 80, "https" 443, ...); nothing
// for "file" and for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace lanbeam::url
