#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "support/capturing_logger.h"
#include "support/latch.h"
#include "support/run_in_child.h"
#include "support/wait_until.h"

namespace lanbeam::server::http {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds WAIT = 5s;

struct RawResponse {
  int status = 0;
  std::string head;
  std::string body;

  // The value of the first field called `name` (exact spelling), if any.
  std::optional<std::string> field(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// A plain client socket: whatever bytes a test wants to send, and responses
// read back by Content-Length, every read bounded.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int family = AF_INET) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_port = htons(port);
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in4;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    }
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  // False once the server has closed its side (a write then fails).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The next response, or nothing when the connection closes or `timeout`
  // passes first.
  std::optional<RawResponse> read_response(std::chrono::milliseconds timeout = WAIT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        RawResponse response;
        response.head = buffer_.substr(0, head_end + 2);
        response.status = std::atoi(response.head.substr(9, 3).c_str());
        const std::size_t length = std::stoul(response.field("Content-Length").value_or("0"));
        if (buffer_.size() >= head_end + 4 + length) {
          response.body = buffer_.substr(head_end + 4, length);
          buffer_.erase(0, head_end + 4 + length);
          return response;
        }
      }
      if (!receive(deadline)) return std::nullopt;
    }
  }

  // True when the server closes the connection (end of stream or reset)
  // within `timeout`; what it sent before is kept for read_response.
  bool closed_by_server(std::chrono::milliseconds timeout = WAIT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (receive(deadline)) {
    }
    return closed_;
  }

  // Bytes that arrived and were not read yet, without waiting.
  bool has_pending_bytes() {
    pollfd ready{fd_, POLLIN, 0};
    return !buffer_.empty() || poll(&ready, 1, 0) > 0;
  }

 private:
  bool receive(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buffer_;
};

std::string get(std::string_view target, std::string_view fields = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(fields) + "\r\n";
}

Response text(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

// What a handler saw, copied out of the call.
struct SeenRequest {
  std::string method, path, query, authorization, forwarded_for, peer;
};

// Requests the handler saw, and Replies it kept for the test to answer.
class Recorder {
 public:
  void record(const Request& request) {
    std::lock_guard lock(mutex_);
    seen_.push_back({std::string(request.method), std::string(request.path), std::string(request.query),
                     std::string(request.authorization), std::string(request.forwarded_for), request.peer});
  }
  void hold(Reply reply) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(reply));
  }
  std::size_t held_count() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  std::optional<Reply> take_held() {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return std::nullopt;
    Reply reply = std::move(held_.front());
    held_.erase(held_.begin());
    return reply;
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<Reply> held_;
};

Limits test_limits() {
  Limits limits;
  limits.threads = 2;
  return limits;
}

std::unique_ptr<HttpServer> start_server(Handler handler, const Limits& limits = test_limits(),
                                         std::string_view address = "127.0.0.1:0") {
  auto server = HttpServer::start(address, limits, std::move(handler));
  if (!server) {
    ADD_FAILURE() << server.error().message;
    return nullptr;
  }
  return std::move(*server);
}

// Answers every request with its path, at once.
Handler echo_path(Recorder& recorder) {
  return [&recorder](const Request& request, Reply reply) {
    recorder.record(request);
    reply.send(text(200, std::string(request.path)));
  };
}

TEST(HttpServer, HandlerSeesTheRequestAsSentAndItsAnswerArrives) {
  struct Case {
    std::string_view listen;
    int client_family;
    std::string_view peer;
  };
  // A dual-stack socket sees an IPv4 peer as ::ffff:127.0.0.1 and shows it as IPv4.
  for (const Case& c : {Case{"127.0.0.1:0", AF_INET, "127.0.0.1"}, Case{"[::1]:0", AF_INET6, "::1"},
                        Case{"[::ffff:127.0.0.1]:0", AF_INET, "127.0.0.1"}}) {
    SCOPED_TRACE(c.listen);
    Recorder recorder;
    auto server = start_server(
        [&](const Request& request, Reply reply) {
          recorder.record(request);
          reply.send(text(200, "ok", {{"X-Extra", "one"}}));
        },
        test_limits(), c.listen);
    ASSERT_TRUE(server);
    EXPECT_NE(server->port(), 0);
    RawClient client(server->port(), c.client_family);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(
        client.send(get("/up%2Fdate?host=pc%2D1&x=a+b&&e=%zz",
                        "Authorization: Basic b2ZmaWNlOnNlY3JldA==\r\nX-Forwarded-For: 192.0.2.7, 10.0.0.1\r\n")));
    const auto response = client.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "ok");
    EXPECT_EQ(response->field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response->field("Cache-Control"), "no-store");
    EXPECT_EQ(response->field("X-Extra"), "one");
    ASSERT_TRUE(client.send("DELETE /plain HTTP/1.1\r\nHost: test\r\n\r\n"));
    ASSERT_TRUE(client.read_response());
    // A field on several lines is one list, not whichever line came first.
    ASSERT_TRUE(client.send(get("/again",
                                "Authorization: Basic b2ZmaWNlOnNlY3JldA==\r\nX-Forwarded-For: 192.0.2.7\r\n"
                                "authorization: Basic eDp5\r\nx-forwarded-for: 10.0.0.1\r\n")));
    ASSERT_TRUE(client.read_response());

    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/up%2Fdate");
    EXPECT_EQ(seen[0].query, "host=pc%2D1&x=a+b&&e=%zz");
    EXPECT_EQ(seen[0].authorization, "Basic b2ZmaWNlOnNlY3JldA==");
    EXPECT_EQ(seen[0].forwarded_for, "192.0.2.7, 10.0.0.1");
    EXPECT_EQ(seen[0].peer, c.peer);
    EXPECT_EQ(seen[1].method, "DELETE");
    EXPECT_EQ(seen[1].path, "/plain");
    EXPECT_EQ(seen[1].query, "");
    EXPECT_EQ(seen[1].authorization, "");
    EXPECT_EQ(seen[1].forwarded_for, "");
    EXPECT_EQ(seen[2].authorization, "Basic b2ZmaWNlOnNlY3JldA==, Basic eDp5");
    EXPECT_EQ(seen[2].forwarded_for, "192.0.2.7, 10.0.0.1");
  }
}

TEST(HttpServer, OneConnectionCarriesManyRequestsAnsweredInOrder) {
  Recorder recorder;
  auto server = start_server(echo_path(recorder));
  ASSERT_TRUE(server);
  RawClient client(server->port());
  for (const std::string_view path : {"/one", "/two", "/three"}) {
    ASSERT_TRUE(client.send(get(path)));
    const auto response = client.read_response();
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->body, path);
    EXPECT_NE(response->field("Connection"), "close");
  }
  // Pipelined: all three heads in one write, the answers in the same order.
  ASSERT_TRUE(client.send(get("/a") + get("/b") + get("/c")));
  for (const std::string_view path : {"/a", "/b", "/c"}) {
    const auto response = client.read_response();
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->body, path);
  }
  EXPECT_EQ(recorder.seen().size(), 6u);
}

// The answer given inline, from another thread before the handler returns,
// or from another thread after it returned (the connection suspended).
TEST(HttpServer, AnswerGivenFromAnyThreadAtAnyTimeReachesTheClient) {
  enum class Mode { Inline, OtherThreadBeforeReturn, OtherThreadLater };
  for (const Mode mode : {Mode::Inline, Mode::OtherThreadBeforeReturn, Mode::OtherThreadLater}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Recorder recorder;
    Limits limits = test_limits();
    limits.idle_timeout = 1s;
    auto server = start_server(
        [&](const Request& request, Reply reply) {
          if (request.path != "/held") return reply.send(text(200, "now"));
          switch (mode) {
            case Mode::Inline:
              return reply.send(text(201, "held"));
            case Mode::OtherThreadBeforeReturn:
              std::thread([&reply] { reply.send(text(201, "held")); }).join();
              return;
            case Mode::OtherThreadLater:
              return recorder.hold(std::move(reply));
          }
        },
        limits);
    ASSERT_TRUE(server);
    RawClient waiting(server->port());
    ASSERT_TRUE(waiting.send(get("/held")));
    test::Latch go;
    std::thread answerer;
    if (mode == Mode::OtherThreadLater) {
      ASSERT_TRUE(test::wait_until([&] { return recorder.held_count() == 1; }, WAIT));
      answerer = std::thread([&] {
        if (go.wait(WAIT)) recorder.take_held()->send(text(201, "held"));
      });
      // Meanwhile other connections are answered, and the held one is not.
      for (int i = 0; i < 3; ++i) {
        RawClient other(server->port());
        ASSERT_TRUE(other.send(get("/now")));
        const auto response = other.read_response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "now");
      }
      EXPECT_FALSE(waiting.has_pending_bytes());
      // A waiting request outlives the idle timeout: its connection is
      // suspended, not silent.
      RawClient silent(server->port());
      EXPECT_TRUE(silent.closed_by_server());
      go.release();
    }
    const auto response = waiting.read_response();
    if (answerer.joinable()) answerer.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, "held");
    // The connection goes on after the answer.
    ASSERT_TRUE(waiting.send(get("/next")));
    const auto next = waiting.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "now");
  }
}

// Answers given on another thread at the very moment the handler returns:
// whichever comes first, each request is answered once and the connection
// goes on.
TEST(HttpServer, AnswerRacingTheHandlersReturnIsNeverLost) {
  std::mutex mutex;
  std::vector<std::thread> answerers;
  auto server = start_server([&](const Request& request, Reply reply) {
    std::lock_guard lock(mutex);
    answerers.emplace_back(
        [reply = std::move(reply), path = std::string(request.path)]() mutable { reply.send(text(200, path)); });
  });
  ASSERT_TRUE(server);
  RawClient client(server->port());
  for (int i = 0; i < 300; ++i) {
    const std::string path = "/" + std::to_string(i);
    ASSERT_TRUE(client.send(get(path)));
    const auto response = client.read_response();
    ASSERT_TRUE(response) << path;
    ASSERT_EQ(response->body, path);
  }
  server.reset();
  for (std::thread& answerer : answerers) answerer.join();
}

TEST(HttpServer, AnswerNeverGivenOrUnfitForTheWireIs500) {
  struct Case {
    std::string_view name;
    std::function<void(Recorder&, Reply)> handle;
  };
  const std::vector<Case> cases = {
      {"dropped in the handler", [](Recorder&, Reply) {}},
      {"handler throws", [](Recorder&, Reply) { throw std::runtime_error("broken"); }},
      {"dropped later on another thread", [](Recorder& r, Reply reply) { r.hold(std::move(reply)); }},
      {"field that would split the head",
       [](Recorder&, Reply reply) {
         reply.send(text(200, "ok", {{"X-A", "a\r\nSet-Cookie: x=1"}}));
       }},
      {"no such status", [](Recorder&, Reply reply) { reply.send(text(42, "ok")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto server = start_server([&](const Request&, Reply reply) { c.handle(recorder, std::move(reply)); });
    ASSERT_TRUE(server);
    RawClient client(server->port());
    ASSERT_TRUE(client.send(get("/update")));
    if (c.name == "dropped later on another thread") {
      ASSERT_TRUE(test::wait_until([&] { return recorder.held_count() == 1; }, WAIT));
      std::thread([&] { recorder.take_held(); }).join();
    }
    const auto response = client.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->head.find("Set-Cookie"), std::string::npos);
  }
}

TEST(HttpServer, HeadAboveTheLimitIsRefusedAndTheServerGoesOn) {
  Limits limits = test_limits();
  limits.head_size = 1024;
  Recorder recorder;
  auto server = start_server(echo_path(recorder), limits);
  ASSERT_TRUE(server);
  std::string many_fields;
  for (int i = 0; i < 30; ++i) many_fields += "X-Field-" + std::to_string(i) + ": " + std::string(30, 'v') + "\r\n";
  std::string fields_under_limit;
  for (int i = 0; i < 20; ++i) fields_under_limit += "X-F" + std::to_string(i) + ": " + std::string(20, 'v') + "\r\n";
  struct Case {
    std::string_view name;
    std::string request;
    bool refused;
    int status;  // within what a connection holds
  };
  const auto head_of_size = [](std::size_t size) { return get("/" + std::string(size - get("/").size(), 'a')); };
  const std::vector<Case> cases = {
      {"at the limit", head_of_size(1024), false, 200},
      {"one byte above", head_of_size(1025), true, 431},
      {"a request line above the limit", get("/" + std::string(1100, 'a')), true, 414},
      {"many fields", get("/fields", many_fields), true, 431},
      {"far beyond what a connection may hold", get("/" + std::string(64 * 1024, 'a')), true, 414},
      {"just under the limit", get("/" + std::string(300, 'a'), fields_under_limit), false, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.refused, c.request.size() > limits.head_size);
    const std::size_t seen_before = recorder.seen().size();
    RawClient client(server->port());
    client.send(c.request);
    const auto response = client.read_response();
    if (c.refused) {
      // A head far beyond what a connection holds is refused by the library
      // itself (414 here) or cut off.
      if (response) {
        EXPECT_TRUE(response->status == 431 || response->status == 414) << response->status;
      }
      if (c.request.size() < 2 * limits.head_size) {
        EXPECT_EQ(response ? response->status : 0, c.status);
      }
      EXPECT_TRUE(client.closed_by_server());
      EXPECT_EQ(recorder.seen().size(), seen_before);
    } else {
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
    }
    RawClient next(server->port());
    ASSERT_TRUE(next.send(get("/after")));
    const auto after = next.read_response();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "/after");
  }
}

TEST(HttpServer, SilentConnectionIsClosedAfterTheIdleTimeout) {
  Limits limits = test_limits();
  limits.idle_timeout = 1s;
  Recorder recorder;
  auto server = start_server(echo_path(recorder), limits);
  ASSERT_TRUE(server);
  RawClient silent(server->port());
  RawClient half_a_head(server->port());
  ASSERT_TRUE(half_a_head.send("GET /update?host=pc1 HTTP/1.1\r\nHost: te"));
  RawClient after_an_answer(server->port());
  ASSERT_TRUE(after_an_answer.send(get("/one")));
  ASSERT_TRUE(after_an_answer.read_response());
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(half_a_head.closed_by_server());
  EXPECT_TRUE(after_an_answer.closed_by_server());
}

TEST(HttpServer, ConnectionsAboveTheLimitsAreClosedAtOnce) {
  struct Case {
    std::string_view name;
    std::size_t connections, per_peer;
  };
  for (const Case& c : {Case{"in all", 2, 100}, Case{"from one peer", 100, 2}}) {
    SCOPED_TRACE(c.name);
    Limits limits = test_limits();
    limits.connections = c.connections;
    limits.connections_per_peer = c.per_peer;
    limits.threads = 1;
    Recorder recorder;
    auto server = start_server(echo_path(recorder), limits);
    ASSERT_TRUE(server);
    auto first = std::make_unique<RawClient>(server->port());
    RawClient second(server->port());
    for (RawClient* client : {first.get(), &second}) {
      ASSERT_TRUE(client->send(get("/open")));
      ASSERT_TRUE(client->read_response());
    }
    RawClient extra(server->port());
    extra.send(get("/extra"));
    EXPECT_TRUE(extra.closed_by_server());
    EXPECT_FALSE(extra.read_response(0ms));
    // A place that frees up takes the next connection.
    first.reset();
    EXPECT_TRUE(test::wait_until(
        [&] {
          RawClient later(server->port());
          return later.send(get("/later")) && later.read_response().has_value();
        },
        WAIT));
  }
}

TEST(HttpServer, RequestWithABodyGetsTheHandlersAnswerAndCannotHoldTheConnection) {
  const std::vector<std::string> requests = {
      "POST /update HTTP/1.1\r\nHost: test\r\nContent-Length: 100000\r\n\r\nhost=pc1",
      "POST /update HTTP/1.1\r\nHost: test\r\nContent-Length: 8\r\n\r\nhost=pc1",
      "POST /update HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nhost=pc1\r\n",
      "PUT /update HTTP/1.1\r\nHost: test\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n",
  };
  for (const bool later : {false, true}) {
    Recorder recorder;
    auto server = start_server([&](const Request& request, Reply reply) {
      recorder.record(request);
      if (later)
        std::thread([reply = std::move(reply)]() mutable {
          reply.send(text(405, "GET only\n", {{"Allow", "GET"}}));
        }).detach();
      else
        reply.send(text(405, "GET only\n", {{"Allow", "GET"}}));
    });
    ASSERT_TRUE(server);
    for (const std::string& request : requests) {
      SCOPED_TRACE(request.substr(0, request.find('\r')) + (later ? " answered later" : " answered at once"));
      RawClient client(server->port());
      ASSERT_TRUE(client.send(request));
      const auto response = client.read_response();
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 405);
      EXPECT_EQ(response->field("Allow"), "GET");
      EXPECT_TRUE(client.closed_by_server());
    }
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), requests.size());
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[3].method, "PUT");
  }
}

TEST(HttpServer, MalformedHeadsLeaveTheServerAnswering) {
  Recorder recorder;
  auto server = start_server(echo_path(recorder));
  ASSERT_TRUE(server);
  const std::vector<std::string> heads = {
      std::string("\0\0\0\0\r\n\r\n", 8),
      "GET\r\n\r\n",
      "GET / HTTP/9.9\r\n\r\n",
      "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",
      " / HTTP/1.1\r\n\r\n",
  };
  for (const std::string& head : heads) {
    RawClient client(server->port());
    client.send(head);
    client.closed_by_server(200ms);
  }
  RawClient client(server->port());
  ASSERT_TRUE(client.send(get("/still")));
  const auto response = client.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "/still");
}

TEST(HttpServer, StopAnswersWaitingRequestsWith503) {
  Recorder recorder;
  auto server = start_server([&](const Request&, Reply reply) { recorder.hold(std::move(reply)); });
  ASSERT_TRUE(server);
  RawClient first(server->port());
  RawClient second(server->port());
  ASSERT_TRUE(first.send(get("/update")));
  ASSERT_TRUE(second.send(get("/update")));
  ASSERT_TRUE(test::wait_until([&] { return recorder.held_count() == 2; }, WAIT));

  test::Latch stopped;
  std::thread stopper([&] {
    server->stop();
    stopped.release();
  });
  if (!stopped.wait(WAIT)) {
    ADD_FAILURE() << "stop() did not return";
    std::abort();
  }
  stopper.join();
  for (RawClient* client : {&first, &second}) {
    const auto response = client->read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_TRUE(client->closed_by_server());
  }
  // Nothing listens any more, and answers given after the stop, even after
  // the server is gone, go nowhere.
  EXPECT_FALSE(RawClient(server->port()).connected());
  recorder.take_held()->send(text(200, "too late"));
  server.reset();
  recorder.take_held()->send(text(200, "too late"));
}

// Stopping while requests keep arriving on every thread: stop() returns,
// and each request is answered or its connection closed, none left silent.
TEST(HttpServer, StopWhileRequestsArriveLeavesNoneHanging) {
  for (int round = 0; round < 200; ++round) {
    Limits limits = test_limits();
    limits.threads = 4;
    auto server = start_server([](const Request&, Reply reply) { reply.send(text(200, "ok")); }, limits);
    ASSERT_TRUE(server);
    const std::uint16_t port = server->port();
    std::atomic<bool> stopped{false};
    std::atomic<int> answered{0};
    std::atomic<int> silent{0};
    std::thread peer([&] {
      while (!stopped.load()) {
        RawClient client(port);
        if (!client.connected() || !client.send(get("/update"))) continue;
        const auto response = client.read_response();
        if (response ? response->status != 200 && response->status != 503 : !client.closed_by_server())
          silent.fetch_add(1);
        if (response) answered.fetch_add(1);
      }
    });
    const bool flowing = test::wait_until([&] { return answered.load() > 0; }, WAIT, 1ms);
    server->stop();
    stopped.store(true);
    peer.join();
    ASSERT_TRUE(flowing) << "round " << round;
    ASSERT_EQ(silent.load(), 0) << "round " << round;
  }
}

// The library's own messages go to the log, at Debug under "http", and no
// record carries what a request could hold credentials in.
TEST(HttpServer, LibraryMessagesAreLoggedWithoutRequestContents) {
  const auto text = test::run_in_child([] {
    test::CapturingLogger* logger = test::install_capturing_logger();
    if (logger == nullptr) return std::string("no logger");
    Recorder recorder;
    Limits limits = test_limits();
    limits.head_size = 1024;
    auto server = HttpServer::start("127.0.0.1:0", limits, echo_path(recorder));
    if (!server) return server.error().message;
    const std::string secret_fields = "Authorization: Basic b2ZmaWNlOnNlY3JldA==\r\n";
    for (const std::string& request :
         {get("/update?host=pc1&password=hunter2", secret_fields),
          get("/update?password=hunter2" + std::string(64 * 1024, 'a'), secret_fields),
          get("/update?password=hunter2", secret_fields + std::string(64 * 1024, 'b') + "\r\n"),
          "POST /update?password=hunter2 HTTP/1.1\r\nContent-Length: x\r\n" + secret_fields + "\r\n"}) {
      RawClient client((*server)->port());
      client.send(request);
      client.closed_by_server(1s);
    }
    (*server).reset();
    return logger->text();
  });
  ASSERT_TRUE(text);
  // The library's refusal of the oversized head, in its own words.
  EXPECT_NE(text->find("DEBUG http Error processing request (HTTP response code is 414"), std::string::npos) << *text;
  EXPECT_EQ(text->find("hunter2"), std::string::npos) << *text;
  EXPECT_EQ(text->find("b2ZmaWNlOnNlY3JldA"), std::string::npos) << *text;
}

TEST(HttpServer, StartRefusesAddressesItCannotListenOn) {
  Recorder recorder;
  for (const std::string_view address :
       {"", "0.0.0.0", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:8o", "localhost:80", "[::1]80", "[::1]:", "::1:80",
        "[127.0.0.1]:80", "127.0.0.1 :80", "[::1]:80x"}) {
    const auto server = HttpServer::start(address, test_limits(), echo_path(recorder));
    ASSERT_FALSE(server) << address;
    EXPECT_NE(server.error().message.find("not a listening address"), std::string::npos) << server.error().message;
  }
  auto taken = start_server(echo_path(recorder));
  ASSERT_TRUE(taken);
  const std::string address = "127.0.0.1:" + std::to_string(taken->port());
  const auto server = HttpServer::start(address, test_limits(), echo_path(recorder));
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().message.rfind("cannot listen on " + address + ": Address already in use", 0), 0u)
      << server.error().message;
}

}  // namespace
}  // namespace lanbeam::server::http
