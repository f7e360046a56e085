#include "url/url.h"

#include <array>
#include <cstring>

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

// Each byte's form-urlencoded spelling: "+" for a space, "%XX" for a byte of
// the set, else the byte itself.
struct FormSpelling {
  char bytes[3];
  std::uint8_t size;
};

constexpr std::array<FormSpelling, 256> FORM_SPELLINGS = [] {
  std::array<FormSpelling, 256> spellings{};
  for (std::size_t b = 0; b < spellings.size(); ++b) {
    if (b == ' ') {
      spellings[b] = {{'+'}, 1};
    } else if ((detail::ENCODE_TABLE[b] & FORM_URLENCODED_SET) != 0) {
      spellings[b] = {{'%', detail::HEX_UPPER[b >> 4], detail::HEX_UPPER[b & 0xF]}, 3};
    } else {
      spellings[b] = {{static_cast<char>(b)}, 1};
    }
  }
  return spellings;
}();

}  // namespace

void form_urlencode_to(std::string& out, std::string_view text) {
  // Written in place into room for the worst case, then cut to size, three
  // bytes stored for each and the cursor moved by the spelling's length: this
  // runs over every address of every cycle.
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  char* const begin = out.data() + start;
  char* at = begin;
  for (const char c : text) {
    const FormSpelling& spelling = FORM_SPELLINGS[static_cast<unsigned char>(c)];
    std::memcpy(at, spelling.bytes, 3);
    at += spelling.size;
  }
  out.resize(start + static_cast<std::size_t>(at - begin));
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
