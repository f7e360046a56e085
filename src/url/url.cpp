#include "url/url.h"

#include "url/percent_encode.h"
#include "url/url_parser.h"
#include "util/fatal.h"

namespace lanbeam::http {

const std::string& Url::href() const { return href_; }
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
bool Url::is_special() const { return special_; }
std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}
std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}
bool Url::has_credentials() const { return username_end_ > username_begin_ || password_end_ > password_begin_; }
HostKind Url::host_kind() const { return host_kind_; }
std::string_view Url::host() const { return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_); }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::optional<std::uint16_t> Url::port_or_default() const { return port_ ? port_ : default_port(scheme()); }
std::string_view Url::path() const { return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_); }
std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(href_).substr(path_end_ + 1, query_end_ - path_end_ - 1);
}
std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(query_end_ + 1);
}

void Url::reserve_more(std::size_t size) { href_.reserve(href_.size() + size); }

void Url::append_query_pair(std::string_view name, std::string_view value) {
  // Encoded straight onto the query's end; a fragment is set aside and put
  // back behind it.
  std::string fragment;
  if (query_end_ < href_.size()) {
    fragment.assign(href_, query_end_);
    href_.resize(query_end_);
  }
  if (!has_query_) {
    href_ += '?';
  } else if (query_end_ > path_end_ + 1) {
    href_ += '&';
  }
  form_urlencode_to(href_, name);
  href_ += '=';
  form_urlencode_to(href_, value);
  // The offsets are 32-bit; a URL the parser accepted never comes near that.
  if (href_.size() + fragment.size() > MAX_URL_SIZE) fatal_stop("URL grew beyond 4 GB");
  query_end_ = static_cast<std::uint32_t>(href_.size());
  href_ += fragment;
  has_query_ = true;
}

namespace {

// How many bytes longer each byte gets when form-urlencoded: two for "%XX",
// none for itself or for the "+" a space becomes.
constexpr std::array<std::uint8_t, 256> FORM_GROWTH = [] {
  std::array<std::uint8_t, 256> growth{};
  for (std::size_t b = 0; b < growth.size(); ++b)
    growth[b] = b != ' ' && (detail::ENCODE_TABLE[b] & FORM_URLENCODED_SET) != 0 ? 2 : 0;
  return growth;
}();

}  // namespace

void form_urlencode_to(std::string& out, std::string_view text) {
  // Sized first, then written in place: this runs over every address of
  // every cycle, and IPv6 and MAC texts are mostly colons to encode.
  std::size_t grows = 0;
  for (const char c : text) grows += FORM_GROWTH[static_cast<unsigned char>(c)];
  // (resize rather than resize_and_overwrite: GCC 12's library loses the
  // earlier text when the latter grows a string more than once.)
  const std::size_t start = out.size();
  out.resize(start + text.size() + grows);
  char* at = out.data() + start;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      *at++ = '+';
    } else if (!in_encode_set(byte, FORM_URLENCODED_SET)) {
      *at++ = c;
    } else {
      at[0] = '%';
      at[1] = detail::HEX_UPPER[byte >> 4];
      at[2] = detail::HEX_UPPER[byte & 0xF];
      at += 3;
    }
  }
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  form_urlencode_to(out, text);
  return out;
}

std::string request_target(const Url& url) {
  std::string target;
  append_request_target(target, url);
  return target;
}

void append_request_target(std::string& out, const Url& url) {
  const std::string_view path = url.path();
  out += path.empty() ? "/" : path;
  if (const auto query = url.query()) {
    out += '?';
    out += *query;
  }
}

std::string host_header(const Url& url) {
  std::string value(url.host());
  if (const auto port = url.port()) {
    value += ':';
    value += std::to_string(*port);
  }
  return value;
}

}  // namespace lanbeam::http
