#pragma once
// The bytes a request travels as: the GET for a URL, worked out once per hop,
// and the CONNECT that opens a tunnel through a proxy.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "http/http_error.h"
#include "http/proxy.h"
#include "url/url.h"
#include "util/version.h"

namespace lanbeam::http {

// The client's product token, sent as "user-agent" and in CONNECT requests.
inline constexpr std::string_view USER_AGENT = PRODUCT_TOKEN;

// One GET: where it goes and what is sent.
struct Request {
  bool tls = false;        // an https URL
  std::string host;        // as the URL serializes it: "example.com", "[::1]"
  std::uint16_t port = 0;  // the URL's port, else the scheme's default
  std::string server;      // the pool's key, "https://example.com:8443"
  // Request line, the default fields, "authorization" when the URL carries
  // user information, blank line.
  std::string bytes;
};

// The GET for `url`. Fails with "bad uri: ..." for a scheme other than http
// and https or a missing host, and with "http: invalid uri character" when
// the target or the host holds a byte that may not travel in a request.
std::expected<Request, HttpError> prepare_request(const url::Url& url);

// The origin-form request target: path, then "?" and the query when there is
// one; "/" when the path is empty. Never the fragment.
std::string request_target(const url::Url& url);
// The same, appended to `out`.
void append_request_target(std::string& out, const url::Url& url);

// The "host" header value: the host, plus ":port" when the URL names a port
// that is not its scheme's default.
std::string host_header(const url::Url& url);

// The tunnel request to `host`:`port` (IPv6 in brackets), with
// "Proxy-Authorization" when the proxy carries credentials.
std::string connect_request_bytes(std::string_view host, std::uint16_t port, const Proxy& proxy);

}  // namespace lanbeam::http
