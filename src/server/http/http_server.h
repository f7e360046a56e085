#pragma once
// The server's HTTP side, on libmicrohttpd: it reads requests from hostile
// peers (slow senders, huge heads, idle or half-open connections) within set
// limits and hands each complete GET head to one handler. The handler answers
// at once, or later from another thread (a report waiting for its commit):
// the connection is suspended meanwhile and costs no thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanbeam::server::http {

struct HttpServerError {
  std::string message;
};

// What the handler sees of a request: every method reaches it (it answers
// 405 to all but GET). The views live as long as the call. A request that
// announces a body is answered without the body being read, and its
// connection is closed after the answer.
struct Request {
  std::string_view method;
  std::string_view path;   // the target before "?", as sent (not decoded)
  std::string_view query;  // after "?", as sent ("" when none)
  // A field sent on several lines arrives as one, its values joined with
  // ", " (so a doubled Authorization is no valid credential).
  std::string_view authorization;  // the Authorization field, "" when absent
  std::string_view forwarded_for;  // the X-Forwarded-For field, "" when absent
  std::string peer;                // the peer's address, "192.0.2.1" or "2001:db8::1"
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  // Further fields. Every answer also carries Cache-Control: no-store. A
  // status outside 100..599, or a field that cannot go on the wire as given
  // (control characters, a name with spaces or ':'), makes the answer a 500.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to one request, given exactly once, from any thread. Dropping
// a Reply unanswered answers 500, so a connection is never left hanging.
class Reply {
 public:
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();
  void send(Response response);

 private:
  std::shared_ptr<State> state_;
};

using Handler = std::function<void(const Request&, Reply)>;

struct Limits {
  std::size_t connections = 1000;          // open at once; more are refused
  std::size_t connections_per_peer = 100;  // from one address
  // A connection silent this long is closed; so is one whose request head
  // is not complete this long after the connection opened or its previous
  // request ended, however steadily its bytes trickle in.
  std::chrono::seconds idle_timeout{30};
  // Request line and fields. A longer request line is answered 414, a larger
  // head 431, and the connection closed; each connection's memory holds about
  // twice this, and a head beyond that is refused by the library itself (414
  // for a long request line, 431 for fields, or the connection closed).
  std::size_t head_size = 8192;
  std::size_t threads = 2;  // threads reading connections
};

class HttpServer {
 public:
  // Listens on `address` ("0.0.0.0:8080", "[::1]:0", ...; port 0 takes a free one).
  // Every limit must be at least 1. Connections above `connections` are
  // closed as they are accepted, so are those above `connections_per_peer`.
  static std::expected<std::unique_ptr<HttpServer>, HttpServerError> start(std::string_view address,
                                                                           const Limits& limits, Handler handler);
  virtual ~HttpServer() = default;
  // The port it listens on (the one chosen, for port 0).
  virtual std::uint16_t port() const = 0;
  // Stops taking connections, answers 503 (and closes) what waits for its answer,
  // gives those answers two seconds to go out, then closes every connection.
  // Answers given later go nowhere. The destructor stops too.
  virtual void stop() = 0;
};

}  // namespace lanbeam::server::http
