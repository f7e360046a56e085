#include "http/http_client.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "logging/log.h"
#include "util/debug_text.h"
#include "util/fatal.h"

namespace lanbeam::http {

namespace {

constexpr std::string_view LOG_TARGET = "lanbeam::http";
constexpr std::size_t READ_CHUNK = 16 * 1024;

// A failed exchange, and whether it failed before any byte of the response
// arrived (then a reused connection may be replaced by a fresh one).
struct Failure {
  HttpError error;
  bool nothing_received = false;
};

std::string_view strip_brackets(std::string_view host) {
  return host.starts_with('[') && host.ends_with(']') ? host.substr(1, host.size() - 2) : host;
}

// Statuses whose responses never carry a body. `length` is the announced one.
bool has_body(const ResponseHead& head, std::optional<std::uint64_t> length) {
  if (head.status < 200 || head.status == 204 || head.status == 304) return false;
  return !(length == 0 && !find_header(head.headers, "transfer-encoding"));
}

bool keeps_alive(const ResponseHead& head) {
  if (head.minor_version == 0) return has_token(head.headers, "connection", "keep-alive");
  return !has_token(head.headers, "connection", "close");
}

// The proxy as a TLS origin: "https://proxy.example:3128", the form a
// request's server has.
std::string proxy_origin(const Proxy& proxy) {
  return std::string(scheme_name(proxy.scheme)) + "://" + proxy.host + ":" + std::to_string(proxy.port);
}

bool is_redirect(std::uint16_t status) { return status >= 300 && status <= 399 && status != 304; }

// Reads one response head from `stream`; `buffer` keeps what arrived beyond
// it. No more is read than the head limit needs: a head that has not ended
// within the limit fails with the size read so far, one byte over it.
std::expected<ResponseHead, Failure> read_head(Stream& stream, std::string& buffer, const Deadline& deadline) {
  const bool had_bytes = !buffer.empty();
  const auto fail = [&](HttpError error) {
    return std::unexpected(Failure{std::move(error), !had_bytes && buffer.empty()});
  };
  std::array<char, READ_CHUNK> chunk;
  for (std::size_t searched = 0;;) {
    if (!may_begin_response(buffer)) return fail(make_error(HttpErrorKind::Protocol, "invalid status line"));
    const std::optional<std::size_t> end = find_head_end(buffer, searched);
    if (const std::size_t size = end.value_or(buffer.size()); size > MAX_RESPONSE_HEAD_SIZE)
      return fail(header_too_big_error(size, MAX_RESPONSE_HEAD_SIZE));
    if (end) {
      auto parsed = parse_response_head(std::string_view(buffer).substr(0, *end));
      if (!parsed) return fail(std::move(parsed.error()));
      buffer.erase(0, *end);
      return std::move(*parsed);
    }
    // The blank line may begin within the last two bytes.
    searched = buffer.size() < 2 ? 0 : buffer.size() - 2;
    const std::size_t wanted = std::min(chunk.size(), MAX_RESPONSE_HEAD_SIZE + 1 - buffer.size());
    auto got = stream.read_some(chunk.data(), wanted, deadline);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0)
      return fail(make_error(HttpErrorKind::Protocol, "connection closed before the response head was complete"));
    buffer.append(chunk.data(), *got);
  }
}

// The final head answering `request`, after any interim ones, and whether
// bytes arrived beyond it.
struct Answer {
  ResponseHead head;
  std::optional<std::uint64_t> content_length;
  bool bytes_left = false;
};

std::expected<Answer, Failure> exchange(Stream& stream, std::string_view request, const Deadline& deadline) {
  if (auto sent = stream.write_all(request, deadline); !sent) return std::unexpected(Failure{sent.error(), true});
  std::string buffer;
  for (bool first = true;; first = false) {
    auto head = read_head(stream, buffer, deadline);
    if (!head) {
      head.error().nothing_received = head.error().nothing_received && first;
      return std::unexpected(std::move(head.error()));
    }
    auto length = content_length(head->headers);
    if (!length) return std::unexpected(Failure{std::move(length.error()), false});
    // Interim answers (100 Continue, 103 Early Hints) precede the real one.
    if (head->status >= 100 && head->status <= 199 && head->status != 101) continue;
    return Answer{std::move(*head), *length, !buffer.empty()};
  }
}

// The response on `stream`: the stream stays with it while a body is to come,
// else goes back to `pool` when it can carry another request.
Response finish(std::unique_ptr<Stream> stream, Answer answer, ConnectionPool& pool, const std::string& server) {
  if (has_body(answer.head, answer.content_length)) return Response(std::move(answer.head), std::move(stream));
  // A switch of protocols (101) leaves a connection no HTTP request may reuse.
  if (answer.head.status >= 200 && !answer.bytes_left && keeps_alive(answer.head)) pool.put(server, std::move(stream));
  return Response(std::move(answer.head), nullptr);
}

}  // namespace

std::expected<std::unique_ptr<Stream>, HttpError> TcpConnector::connect(const SocketAddress& address,
                                                                        const Deadline& deadline) {
  return tcp_connect(address, deadline);
}

std::string debug_text(const Response& response) {
  std::string text;
  debug_text_to(text, response);
  return text;
}

void debug_text_to(std::string& out, const Response& response) {
  // Built by appending, sized once: this runs every cycle, and a format call
  // per header cost more than the quoting itself.
  using namespace std::string_view_literals;
  std::size_t size = out.size() + 64;
  for (const auto& [name, value] : response.headers()) size += name.size() + value.size() + 8;
  out.reserve(size);
  out += "Response { status: "sv;
  char status[8];
  out.append(status, std::to_chars(status, status + sizeof status, response.status()).ptr);
  out += ", version: "sv;
  out += response.version();
  out += ", headers: {"sv;
  bool first = true;
  for (const auto& [name, value] : response.headers()) {
    if (!first) out += ", "sv;
    first = false;
    debug_quote_to(out, name);
    out += ": "sv;
    debug_quote_to(out, value);
  }
  out += "}, body: Body }"sv;
}

HttpClient::HttpClient(ClientSettings settings)
    : settings_(std::move(settings)),
      tls_(settings_.roots),
      pool_(settings_.clock ? *settings_.clock : steady_clock(), settings_.pool) {
  if (!settings_.clock) settings_.clock = &steady_clock();
  if (!settings_.resolver) settings_.resolver = std::make_shared<SystemResolver>();
  if (!settings_.connector) settings_.connector = std::make_shared<TcpConnector>();
}

std::expected<Response, HttpError> HttpClient::get(const url::Url& url) {
  const Deadline deadline{settings_.clock->now() + settings_.timeout, settings_.clock};
  // The caller's URL is used as it is; only a redirect makes a new one.
  const url::Url* current = &url;
  std::optional<url::Url> redirected;
  for (int redirects = 0;; ++redirects) {
    if (!prepared_ || prepared_href_ != current->href()) {
      auto request = prepare_request(*current);
      if (!request) return std::unexpected(std::move(request.error()));
      prepared_href_ = current->href();
      prepared_ = std::move(*request);
    }
    auto response = send(*prepared_, deadline);
    if (!response) return response;
    const auto location = find_header(response->headers(), "location");
    if (is_redirect(response->status()) && location) {
      if (redirects == MAX_REDIRECTS) return std::unexpected(make_error(HttpErrorKind::TooManyRedirects));
      auto next = url::parse_url(*location, current);
      if (!next) return std::unexpected(make_error(HttpErrorKind::RedirectFailed));
      redirected = std::move(*next);
      current = &*redirected;
      continue;
    }
    if (response->status() >= 400 && response->status() <= 599)
      return std::unexpected(status_error(response->status()));
    return response;
  }
}

std::expected<Response, HttpError> HttpClient::send(const Request& request, const Deadline& deadline) {
  // A server may close an idle connection just as it is reused; a failure
  // before any byte of the answer then earns one attempt on a new connection.
  if (std::unique_ptr<Stream> pooled = pool_.take(request.server)) {
    auto answer = exchange(*pooled, request.bytes, deadline);
    if (answer) return finish(std::move(pooled), std::move(*answer), pool_, request.server);
    if (!answer.error().nothing_received || answer.error().error.kind == HttpErrorKind::Timeout)
      return std::unexpected(std::move(answer.error().error));
    LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "reused connection to {} failed ({}), retrying on a new one",
              request.server, to_string(answer.error().error));
  }
  auto stream = open_connection(request, deadline);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto answer = exchange(**stream, request.bytes, deadline);
  if (!answer) return std::unexpected(std::move(answer.error().error));
  return finish(std::move(*stream), std::move(*answer), pool_, request.server);
}

std::expected<std::unique_ptr<Stream>, HttpError> HttpClient::open_connection(const Request& request,
                                                                              const Deadline& deadline) {
  const std::optional<Proxy>& proxy = settings_.proxy.proxy;
  bool tunnel = proxy && !is_exempt(settings_.proxy.no_proxy, strip_brackets(request.host));
  if (tunnel && proxy->is_socks()) {
    LB_LOG_TO(logging::Level::Warn, LOG_TARGET, "{} proxy {}:{} is not supported; connecting directly to {}:{}",
              scheme_name(proxy->scheme), proxy->host, proxy->port, request.host, request.port);
    tunnel = false;
  }
  std::expected<std::unique_ptr<Stream>, HttpError> stream =
      tunnel ? connect_host(strip_brackets(proxy->host), proxy->port, deadline)
             : connect_host(strip_brackets(request.host), request.port, deadline);
  // A TLS session is resumed only with the peer it was made with: the proxy
  // for the proxy's own TLS, and the server by the path that reaches it.
  if (stream && tunnel && proxy->scheme == ProxyScheme::Https)
    stream = tls_.connect(std::move(*stream), proxy->host, proxy_origin(*proxy), deadline);
  if (stream && tunnel) stream = open_tunnel(std::move(*stream), request, deadline);
  if (stream && request.tls)
    stream = tls_.connect(std::move(*stream), request.host,
                          tunnel ? request.server + " via " + proxy_origin(*proxy) : request.server, deadline);
  return stream;
}

std::expected<std::unique_ptr<Stream>, HttpError> HttpClient::connect_host(std::string_view host, std::uint16_t port,
                                                                           const Deadline& deadline) {
  auto addresses = settings_.resolver->resolve(std::string(host), port, deadline);
  if (!addresses) return std::unexpected(std::move(addresses.error()));
  // The error is made only when no address answers: a connection that
  // succeeds, as nearly every one does, needs none.
  std::optional<HttpError> last;
  for (const SocketAddress& address : *addresses) {
    if (deadline.expired()) return std::unexpected(make_error(HttpErrorKind::Timeout));
    auto stream = settings_.connector->connect(address, deadline);
    if (stream || stream.error().kind == HttpErrorKind::Timeout) return stream;
    LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "connecting to {} failed: {}", to_string(address),
              to_string(stream.error()));
    last = std::move(stream.error());
  }
  return std::unexpected(last ? std::move(*last) : make_error(HttpErrorKind::ConnectionFailed));
}

std::expected<std::unique_ptr<Stream>, HttpError> HttpClient::open_tunnel(std::unique_ptr<Stream> stream,
                                                                          const Request& request,
                                                                          const Deadline& deadline) {
  const std::string connect = connect_request_bytes(request.host, request.port, *settings_.proxy.proxy);
  if (auto sent = stream->write_all(connect, deadline); !sent) return std::unexpected(sent.error());
  std::string buffer;
  auto head = read_head(*stream, buffer, deadline);
  // A proxy that hangs up without a word made no connection.
  if (!head && head.error().nothing_received && head.error().error.kind == HttpErrorKind::Protocol)
    return std::unexpected(make_error(HttpErrorKind::ConnectionFailed));
  if (!head) return std::unexpected(std::move(head.error().error));
  if (head->status < 200 || head->status > 299)
    return std::unexpected(make_error(HttpErrorKind::ProxyConnect, head->status_line));
  // The server speaks first only after our request (or TLS hello), so bytes
  // here mean the proxy broke the protocol.
  if (!buffer.empty())
    return std::unexpected(make_error(HttpErrorKind::Protocol, "unexpected data after the tunnel was opened"));
  return stream;
}

void HttpClient::release_idle_before(std::uint64_t pause_seconds) {
  using std::chrono::milliseconds;
  // A pause too long to count in milliseconds outlasts any idle limit.
  constexpr std::uint64_t LONGEST = static_cast<std::uint64_t>(milliseconds::max().count() / 1000);
  pool_.drop_expiring_within(pause_seconds > LONGEST
                                 ? milliseconds::max()
                                 : milliseconds(static_cast<milliseconds::rep>(pause_seconds * 1000)));
}

HttpClient build_client() {
  ClientSettings settings;
  settings.roots = RootStore::built_in();
  settings.proxy = proxy_settings_from_env(platform::process_environment());
  return HttpClient(std::move(settings));
}

}  // namespace lanbeam::http
