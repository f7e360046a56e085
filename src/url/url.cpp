#include "url/url.h"

#include <cstring>

#include "url/form_urlencode.h"
#include "util/fatal.h"

namespace lanbeam::url {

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

}  // namespace lanbeam::url
