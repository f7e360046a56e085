#include "http/request.h"

#include <fmt/format.h>

#include "util/base64.h"

namespace lanbeam::http {
namespace {

// Only bytes that may travel in a request line or field value.
bool fits_on_the_wire(std::string_view text) {
  // No early exit: the whole target is checked every cycle, and a plain
  // reduction lets the compiler check many bytes at once.
  unsigned char bad = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned char>((byte <= 0x20) | (byte == 0x7f));
  }
  return bad == 0;
}

std::string basic_credentials(std::string_view user, std::string_view password) {
  return base64_encode(fmt::format("{}:{}", user, password));
}

}  // namespace

std::expected<Request, HttpError> prepare_request(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "http" && scheme != "https")
    return std::unexpected(make_error(HttpErrorKind::BadUri, fmt::format("unknown scheme: {}", scheme)));
  Request request;
  request.tls = scheme == "https";
  request.host = url.host();
  if (request.host.empty())
    return std::unexpected(make_error(HttpErrorKind::BadUri, fmt::format("{} is missing host", url.href())));
  request.port = url.port_or_default().value_or(request.tls ? 443 : 80);
  const std::string host_field = host_header(url);
  // Appends rather than format calls: this runs every cycle.
  request.server.reserve(scheme.size() + 3 + host_field.size());
  request.server += scheme;
  request.server += "://";
  request.server += host_field;
  // The target is written straight into the request and checked there.
  const std::size_t target_size = url.path().size() + 1 + url.query().value_or("").size();
  request.bytes.reserve(target_size + USER_AGENT.size() + host_field.size() + 96);
  request.bytes += "GET ";
  const std::size_t target_begin = request.bytes.size();
  append_request_target(request.bytes, url);
  if (!fits_on_the_wire(std::string_view(request.bytes).substr(target_begin)) || !fits_on_the_wire(host_field))
    return std::unexpected(make_error(HttpErrorKind::Http, "invalid uri character"));
  request.bytes += " HTTP/1.1\r\naccept-encoding: gzip\r\nuser-agent: ";
  request.bytes += USER_AGENT;
  request.bytes += "\r\naccept: */*\r\nhost: ";
  request.bytes += host_field;
  request.bytes += "\r\n";
  if (url.has_credentials())
    request.bytes += fmt::format("authorization: Basic {}\r\n", basic_credentials(url.username(), url.password()));
  request.bytes += "\r\n";
  return request;
}

std::string connect_request_bytes(std::string_view host, std::uint16_t port, const Proxy& proxy) {
  std::string request =
      fmt::format("CONNECT {0}:{1} HTTP/1.1\r\nHost: {0}:{1}\r\nUser-Agent: {2}\r\nProxy-Connection: Keep-Alive\r\n",
                  host, port, USER_AGENT);
  if (proxy.username || proxy.password)
    request += fmt::format("Proxy-Authorization: basic {}\r\n",
                           basic_credentials(proxy.username.value_or(""), proxy.password.value_or("")));
  request += "\r\n";
  return request;
}

std::string request_target(const url::Url& url) {
  std::string target;
  append_request_target(target, url);
  return target;
}

void append_request_target(std::string& out, const url::Url& url) {
  const std::string_view path = url.path();
  out += path.empty() ? "/" : path;
  if (const auto query = url.query()) {
    out += '?';
    out += *query;
  }
}

std::string host_header(const url::Url& url) {
  std::string value(url.host());
  if (const auto port = url.port()) {
    value += ':';
    value += std::to_string(*port);
  }
  return value;
}

}  // namespace lanbeam::http
