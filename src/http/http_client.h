#pragma once
// The HTTP/1.1 client that sends the update requests: one GET at a time,
// redirects, proxies from the environment, TLS with built-in roots and one
// overall time limit per request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/connection_pool.h"
#include "http/deadline.h"
#include "http/http_error.h"
#include "http/proxy.h"
#include "http/request.h"
#include "http/resolver.h"
#include "http/response_head.h"
#include "http/socket.h"
#include "http/tls.h"
#include "url/url.h"

namespace lanbeam::http {

inline constexpr std::chrono::seconds DEFAULT_TIMEOUT{60};
inline constexpr std::size_t MAX_RESPONSE_HEAD_SIZE = 65'536;
inline constexpr int MAX_REDIRECTS = 10;

// Opens TCP connections to one address; tests substitute failures.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual std::expected<std::unique_ptr<Stream>, HttpError> connect(const SocketAddress& address,
                                                                    const Deadline& deadline) = 0;
};

// The real connections: tcp_connect, with TCP_NODELAY and the deadline.
class TcpConnector : public Connector {
 public:
  std::expected<std::unique_ptr<Stream>, HttpError> connect(const SocketAddress& address,
                                                            const Deadline& deadline) override;
};

// A final response: its head, and its connection while the unread body
// keeps it busy. Releasing the response closes that connection; a response
// without a body has already given its connection back to the pool.
class Response {
 public:
  Response(ResponseHead head, std::unique_ptr<Stream> connection)
      : head_(std::move(head)), connection_(std::move(connection)) {}

  std::uint16_t status() const { return head_.status; }
  // "HTTP/1.1" or "HTTP/1.0".
  std::string_view version() const { return head_.minor_version == 0 ? "HTTP/1.0" : "HTTP/1.1"; }
  // Lower-case names with their values, in the order received.
  const HeaderList& headers() const { return head_.headers; }
  // True while the response holds its connection (it has a body).
  bool holds_connection() const { return connection_ != nullptr; }

 private:
  ResponseHead head_;
  std::unique_ptr<Stream> connection_;
};

// Response { status: 200, version: HTTP/1.1, headers: {"content-length": "2"}, body: Body }
std::string debug_text(const Response& response);
// The same, appended to `out`.
void debug_text_to(std::string& out, const Response& response);

struct ClientSettings {
  std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
  RootStore roots;  // an empty store trusts no server
  ProxySettings proxy;
  std::shared_ptr<Resolver> resolver;    // null: SystemResolver
  std::shared_ptr<Connector> connector;  // null: TcpConnector
  const Clock* clock = nullptr;          // null: steady_clock()
  PoolLimits pool;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings);

  // One GET of `url` with no body, following redirects; statuses 400-599
  // come back as errors. The whole chain shares the overall time limit.
  std::expected<Response, HttpError> get(const url::Url& url);

  // Idle connections kept for reuse.
  std::size_t idle_connections() const { return pool_.idle_count(); }

  // Closes now every idle connection that would pass its idle limit during a
  // pause of `pause_seconds`, so none is held open through it. A response
  // that holds its connection is not the pool's and stays as it is.
  void release_idle_before(std::uint64_t pause_seconds);

 private:
  // One hop: a pooled connection (retried once on a fresh one) or a new one.
  std::expected<Response, HttpError> send(const Request& request, const Deadline& deadline);
  // A new connection to the request's server: direct or tunnelled, TLS for https.
  std::expected<std::unique_ptr<Stream>, HttpError> open_connection(const Request& request, const Deadline& deadline);
  // Resolves and connects to the first address that answers.
  std::expected<std::unique_ptr<Stream>, HttpError> connect_host(std::string_view host, std::uint16_t port,
                                                                 const Deadline& deadline);
  // Opens a CONNECT tunnel to the request's server through the proxy on `stream`.
  std::expected<std::unique_ptr<Stream>, HttpError> open_tunnel(std::unique_ptr<Stream> stream, const Request& request,
                                                                const Deadline& deadline);

  ClientSettings settings_;
  TlsConfig tls_;
  ConnectionPool pool_;
  // The last URL a hop was prepared for and its request, kept because a
  // request is a function of its URL alone and the update loop asks for the
  // same URL cycle after cycle.
  std::string prepared_href_;
  std::optional<Request> prepared_;
};

// The program's client: 60-second limit, the built-in root certificates and
// the proxy settings of the environment, read now. Cannot fail.
HttpClient build_client();

}  // namespace lanbeam::http
