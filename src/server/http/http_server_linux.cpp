#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/ip_text.h"

namespace lanbeam::server::http {

namespace {

constexpr std::string_view LOG_TARGET = "http";

// The library keeps each connection's head, the fields it parsed from it and
// the answer's head in one pool of this size. Twice the head plus room for
// the parsed fields lets every head up to the limit reach the access handler,
// which answers 414 or 431 to one above it; a head that does not fit the pool at all
// is refused by the library itself (414 for a long request line, 431 for
// fields, or the connection closed when the pool runs out mid-line).
std::size_t connection_memory(std::size_t head_size) { return 2 * head_size + 4096; }

// How long stop() lets the answers it gave to waiting requests go out before
// it closes every connection; a peer that does not read them is cut off.
constexpr std::chrono::seconds STOP_GRACE{2};

// How often the connections still reading a head are checked against their
// deadline: a head overdue is cut at most this much later.
constexpr std::chrono::milliseconds HEAD_SWEEP{250};

}  // namespace

// One request's answer, shared by its Reply and the connection. The stages
// make "the handler returned" and "the answer was given" meet exactly once,
// whichever comes first and on whichever thread:
//   Handling: the handler runs; an answer given now is queued when it returns.
//   Waiting:  the handler returned unanswered; the connection is suspended.
//   Resuming: answered while Waiting; the connection is resumed and queues it.
//   Queued:   handed to the library.
struct Reply::State {
  enum class Stage { Handling, Waiting, Resuming, Queued };

  std::mutex mutex;
  MHD_Connection* connection = nullptr;
  Stage stage = Stage::Handling;
  bool answered = false;
  Response response;

  // The first answer wins; later ones are dropped. The connection is resumed
  // under the lock, so stop() never finds it answered but still suspended.
  void answer(Response given) {
    std::lock_guard lock(mutex);
    if (answered) return;
    answered = true;
    response = std::move(given);
    if (stage == Stage::Waiting) {
      stage = Stage::Resuming;
      MHD_resume_connection(connection);
    }
  }
};

namespace {

Response plain(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

Response internal_error() { return plain(500, "internal error\n"); }

}  // namespace

Reply::~Reply() {
  if (state_) state_->answer(internal_error());
}

void Reply::send(Response response) {
  const std::shared_ptr<State> state = std::move(state_);
  if (state) state->answer(std::move(response));
}

namespace {

Response unavailable() { return plain(503, "shutting down\n", {{"Connection", "close"}}); }

Response head_too_large() { return plain(431, "request head too large\n", {{"Connection", "close"}}); }

Response target_too_long() { return plain(414, "request target too long\n", {{"Connection", "close"}}); }

// One request from its request line to its end: the target exactly as sent
// (the library decodes the one it hands the access handler), the fields the
// handler sees, and the answer's state once the handler has seen it.
struct Exchange {
  std::string target;
  std::string authorization, forwarded_for;
  bool head_seen = false;  // the library's first call is past
  std::shared_ptr<Reply::State> state;

  // "METHOD TARGET VERSION" and its line end.
  std::size_t request_line_size(std::string_view method, std::string_view version) const {
    return method.size() + target.size() + version.size() + 2 + 2;
  }

  // The size of the head as the library parsed it: request line, fields and
  // their separators (the blank line and whitespace around values trimmed).
  std::size_t head_size(MHD_Connection* connection, std::string_view method, std::string_view version) const {
    std::size_t size = request_line_size(method, version) + 2;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* sum, MHD_ValueKind, const char* name, const char* value) {
          *static_cast<std::size_t*>(sum) += std::strlen(name) + std::strlen(value) + 4;
          return MHD_YES;
        },
        &size);
    return size;
  }
};

struct ListenAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool v6 = false;
};

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "a.b.c.d:port" or "[v6]:port".
std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  ListenAddress address;
  std::string host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    address.v6 = true;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  const std::optional<std::uint16_t> port = parse_port(port_text);
  if (!port) return std::nullopt;
  if (address.v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(*port);
    address.length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return std::nullopt;
    in4->sin_family = AF_INET;
    in4->sin_port = htons(*port);
    address.length = sizeof(sockaddr_in);
  }
  return address;
}

// The peer's address as text; an IPv4 peer on a dual-stack socket arrives as
// ::ffff:a.b.c.d and is shown as a.b.c.d.
std::string peer_text(const sockaddr* peer) {
  if (peer == nullptr) return {};
  std::array<char, IPV6_TEXT_MAX> text{};
  char* end = text.data();
  if (peer->sa_family == AF_INET) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, bytes.size());
    end = write_ipv4_text(end, bytes);
  } else if (peer->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      std::array<std::uint8_t, 4> bytes{};
      std::memcpy(bytes.data(), a.s6_addr + 12, bytes.size());
      end = write_ipv4_text(end, bytes);
    } else {
      std::array<std::uint16_t, 8> groups{};
      for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = static_cast<std::uint16_t>(a.s6_addr[2 * i] << 8 | a.s6_addr[2 * i + 1]);
      end = write_ipv6_text(end, groups);
    }
  }
  return std::string(text.data(), end);
}

std::string_view field(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// Every line of the field `name`, joined with ", " as HTTP combines a
// repeated field: a list field (X-Forwarded-For) keeps all its entries, and
// a field that may appear once (Authorization) twice reads as no valid value
// instead of whichever line the library would have picked.
std::string combined_field(MHD_Connection* connection, std::string_view name) {
  struct Gather {
    std::string_view name;
    std::string value;
    bool any = false;
  } gather{name, {}, false};
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto& g = *static_cast<Gather*>(cls);
        if (!ascii_iequals(key, g.name)) return MHD_YES;
        if (g.any) g.value += ", ";
        g.value += value == nullptr ? "" : value;
        g.any = true;
        return MHD_YES;
      },
      &gather);
  return std::move(gather.value);
}

bool announces_body(MHD_Connection* connection) {
  const std::string_view length = field(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return (!length.empty() && length != "0") || !field(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty();
}

// A field the library accepts and that cannot split the head: no control
// characters in the name or value, a name without spaces.
bool plain_field(const std::string& name, const std::string& value) {
  if (name.empty() || value.empty()) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == 0x7f) return false;
  for (const char c : value)
    if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f) return false;
  return true;
}

// Builds the library's response; nullptr when a field or the status cannot go
// on the wire as given.
MHD_Response* make_response(const Response& response) {
  if (response.status < 100 || response.status > 599) return nullptr;
  MHD_Response* made = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                       MHD_RESPMEM_MUST_COPY);
  if (made == nullptr) return nullptr;
  bool fields_ok = true;
  const auto add = [&](const std::string& name, const std::string& value) {
    fields_ok =
        fields_ok && plain_field(name, value) && MHD_add_response_header(made, name.c_str(), value.c_str()) == MHD_YES;
  };
  if (!response.content_type.empty()) add(MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type);
  // Answers are about one moment of the server's state; no cache keeps them.
  add(MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  for (const auto& [name, value] : response.headers) add(name, value);
  if (!fields_ok) {
    MHD_destroy_response(made);
    return nullptr;
  }
  return made;
}

MHD_Result queue(MHD_Connection* connection, const Response& response) {
  MHD_Response* made = make_response(response);
  int status = response.status;
  if (made == nullptr) {
    LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "answer with status {} refused, answering 500", response.status);
    made = make_response(internal_error());
    status = 500;
    if (made == nullptr) return MHD_NO;
  }
  const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), made);
  MHD_destroy_response(made);
  return result;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void log_library(void*, const char* format, va_list args) {
  if (!logging::enabled(logging::Level::Debug)) return;
  std::array<char, 512> text{};
  const int written = std::vsnprintf(text.data(), text.size(), format, args);
  if (written < 0) return;
  std::string_view message(text.data(), std::min(static_cast<std::size_t>(written), text.size() - 1));
  while (message.ends_with('\n')) message.remove_suffix(1);
  LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "{}", message);
}
#pragma GCC diagnostic pop

class MhdServer final : public HttpServer {
 public:
  MhdServer(Handler handler, std::uint16_t port, std::size_t connection_limit, std::size_t head_size,
            std::chrono::seconds head_deadline)
      : handler_(std::move(handler)),
        port_(port),
        connection_limit_(connection_limit),
        head_size_(head_size),
        head_deadline_(head_deadline) {}
  ~MhdServer() override { stop(); }
  MhdServer(const MhdServer&) = delete;
  MhdServer& operator=(const MhdServer&) = delete;

  std::uint16_t port() const override { return port_; }

  void stop() override {
    if (daemon_ == nullptr) return;
    // New connections are closed as they come. (The library's own way,
    // MHD_quiesce_daemon, races its threads over the listening socket's epoll
    // entry and can abort the process when it has a pool of threads.)
    refusing_.store(true);
    std::vector<std::shared_ptr<Reply::State>> open;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const Exchange* exchange : live_)
        if (exchange->state) open.push_back(exchange->state);
    }
    for (const auto& state : open) state->answer(unavailable());
    {
      std::unique_lock lock(mutex_);
      finished_.wait_for(lock, STOP_GRACE, [&] {
        return std::none_of(live_.begin(), live_.end(), [](const Exchange* e) { return e->state != nullptr; });
      });
    }
    {
      std::lock_guard lock(connections_mutex_);
      sweeping_ = false;
    }
    sweep_wake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
    MHD_stop_daemon(daemon_);  // closes the listening socket too
    daemon_ = nullptr;
  }

  void set_daemon(MHD_Daemon* daemon) {
    daemon_ = daemon;
    sweeping_ = true;
    sweeper_ = std::thread([this] { sweep_heads(); });
  }

  // More connections than the limit are closed as they are accepted. The
  // library's own limit sits a little above (threads accept at once), since
  // at its limit it stops accepting and leaves peers waiting in the backlog.
  static MHD_Result on_accept(void* cls, const sockaddr*, socklen_t) {
    const auto* server = static_cast<const MhdServer*>(cls);
    if (server->refusing_.load()) return MHD_NO;
    return server->open_.load(std::memory_order_relaxed) < server->connection_limit_ ? MHD_YES : MHD_NO;
  }

  static void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<MhdServer*>(cls);
    std::lock_guard lock(server->connections_mutex_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      server->open_.fetch_add(1, std::memory_order_relaxed);
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info != nullptr) {
        try {
          server->connections_.emplace(connection, OpenConnection{info->connect_fd, Clock::now()});
        } catch (...) {
          // No memory to watch it: the idle timeout still bounds it.
        }
      }
    } else {
      server->open_.fetch_sub(1, std::memory_order_relaxed);
      // The library closes the socket only after this call, so the sweeper,
      // under the same lock, never shuts a descriptor that is no longer this
      // connection's.
      server->connections_.erase(connection);
    }
  }

  // A connection's next head starts now (`reading`) or has been read whole.
  void reading_head(MHD_Connection* connection, bool reading) {
    std::lock_guard lock(connections_mutex_);
    const auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    found->second.reading_head = reading;
    found->second.since = Clock::now();
  }

  static void* on_request_line(void*, const char* uri, MHD_Connection*) {
    try {
      auto exchange = std::make_unique<Exchange>();
      exchange->target = uri;
      return exchange.release();
    } catch (...) {
      return nullptr;  // no memory: the access handler closes the connection
    }
  }

  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method,
                               const char* version, const char*, std::size_t* upload_data_size, void** context) {
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) return MHD_NO;
    *upload_data_size = 0;
    if (!exchange->head_seen && !exchange->state) static_cast<MhdServer*>(cls)->reading_head(connection, false);
    if (!exchange->state) {
      // The library calls once when the head is in and once more when the
      // request is complete. An answer queued at the first call ends the
      // connection after it, so a request without a body is answered at the
      // second and the connection lives on. A body is never read: such a
      // request is answered at the first call, and the library closes the
      // connection instead of reading on.
      if (!exchange->head_seen && !announces_body(connection)) {
        exchange->head_seen = true;
        return MHD_YES;
      }
      return static_cast<MhdServer*>(cls)->begin(*exchange, connection, method, version);
    }
    std::unique_lock lock(exchange->state->mutex);
    if (exchange->state->stage != Reply::State::Stage::Resuming) return MHD_YES;
    exchange->state->stage = Reply::State::Stage::Queued;
    const Response response = std::move(exchange->state->response);
    lock.unlock();
    return queue(connection, response);
  }

  static void on_completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) return;
    *context = nullptr;
    auto* server = static_cast<MhdServer*>(cls);
    // On a connection kept open, the next request's head has its own deadline.
    server->reading_head(connection, true);
    {
      std::lock_guard lock(server->mutex_);
      server->live_.erase(exchange);
    }
    server->finished_.notify_all();
    delete exchange;
  }

 private:
  // The first call for a request: the handler sees it, then its answer is
  // queued at once or the connection waits for it suspended.
  MHD_Result begin(Exchange& exchange, MHD_Connection* connection, const char* method, const char* version) {
    if (exchange.request_line_size(method, version) > head_size_) return queue(connection, target_too_long());
    if (exchange.head_size(connection, method, version) > head_size_) return queue(connection, head_too_large());
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return queue(connection, unavailable());
      exchange.state = std::make_shared<Reply::State>();
      exchange.state->connection = connection;
      live_.insert(&exchange);
    }
    const std::string_view target = exchange.target;
    const std::size_t question = target.find('?');
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    try {
      exchange.authorization = combined_field(connection, MHD_HTTP_HEADER_AUTHORIZATION);
      exchange.forwarded_for = combined_field(connection, "X-Forwarded-For");
      const Request request{
          .method = method,
          .path = target.substr(0, question),
          .query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1),
          .authorization = exchange.authorization,
          .forwarded_for = exchange.forwarded_for,
          .peer = peer_text(peer == nullptr ? nullptr : peer->client_addr),
      };
      handler_(request, Reply(exchange.state));
    } catch (...) {
      // The Reply went with the unwinding and answered 500.
      LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "request handler failed");
    }
    Reply::State& state = *exchange.state;
    std::unique_lock lock(state.mutex);
    if (state.answered) {
      state.stage = Reply::State::Stage::Queued;
      const Response response = std::move(state.response);
      lock.unlock();
      return queue(connection, response);
    }
    state.stage = Reply::State::Stage::Waiting;
    MHD_suspend_connection(connection);
    return MHD_YES;
  }

  // The library's timeout counts silence only, so a peer that sends a byte
  // now and then would hold its connection for ever; a head not complete
  // within the deadline (from the connection's start, or from the previous
  // request's end) has its socket shut, which the library sees as the peer
  // gone and closes.
  void sweep_heads() {
    std::unique_lock lock(connections_mutex_);
    while (sweeping_) {
      sweep_wake_.wait_for(lock, HEAD_SWEEP, [&] { return !sweeping_; });
      const Clock::time_point now = Clock::now();
      for (auto& [connection, open] : connections_) {
        if (!open.reading_head || now - open.since < head_deadline_) continue;
        open.reading_head = false;
        ::shutdown(open.fd, SHUT_RDWR);
        LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "connection closed: no complete request head in {} s",
                  head_deadline_.count());
      }
    }
  }

  using Clock = std::chrono::steady_clock;
  struct OpenConnection {
    int fd;
    Clock::time_point since;  // when its current head began
    bool reading_head = true;
  };

  Handler handler_;
  std::uint16_t port_;
  std::size_t connection_limit_;
  std::size_t head_size_;
  std::chrono::seconds head_deadline_;
  std::mutex connections_mutex_;  // connections_ and sweeping_
  std::unordered_map<MHD_Connection*, OpenConnection> connections_;
  bool sweeping_ = false;
  std::condition_variable sweep_wake_;
  std::thread sweeper_;
  std::atomic<std::size_t> open_{0};   // connections open now
  std::atomic<bool> refusing_{false};  // stopping: no new connections
  MHD_Daemon* daemon_ = nullptr;
  std::mutex mutex_;  // stopping_ and live_
  std::condition_variable finished_;
  bool stopping_ = false;
  std::unordered_set<const Exchange*> live_;  // requests the handler has seen, until they end
};

}  // namespace

std::expected<std::unique_ptr<HttpServer>, HttpServerError> HttpServer::start(std::string_view address,
                                                                              const Limits& limits, Handler handler) {
  const std::optional<ListenAddress> listen_address = parse_listen_address(address);
  if (!listen_address)
    return std::unexpected(HttpServerError{"not a listening address: \"" + std::string(address) +
                                           "\" (expected a.b.c.d:port or [v6]:port)"});
  if (limits.connections == 0 || limits.connections_per_peer == 0 || limits.threads == 0 ||
      limits.idle_timeout.count() <= 0 || limits.head_size == 0)
    return std::unexpected(HttpServerError{"every HTTP limit must be at least 1"});

  // The socket is ours, not the library's, so a failure to listen comes
  // back with the system's own reason.
  const auto cannot_listen = [&](int error) {
    return std::unexpected(HttpServerError{"cannot listen on " + std::string(address) + ": " + os_error_text(error)});
  };
  const int fd = socket(listen_address->storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return cannot_listen(errno);
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&listen_address->storage), listen_address->length) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    return cannot_listen(error);
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    const int error = errno;
    close(fd);
    return cannot_listen(error);
  }
  const std::uint16_t port = ntohs(listen_address->v6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                      : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);

  const auto clamp = [](std::size_t value) { return static_cast<unsigned>(std::min<std::size_t>(value, UINT_MAX)); };
  const unsigned connections = clamp(limits.connections);
  // Each of the library's threads takes an equal share of the connections;
  // one thread is no pool at all.
  const unsigned threads = std::min(clamp(limits.threads), connections);
  auto server =
      std::make_unique<MhdServer>(std::move(handler), port, connections, limits.head_size, limits.idle_timeout);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (listen_address->v6) flags |= MHD_USE_IPv6;
  // The logger comes first, so the library reports nothing of the other
  // options on its own.
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, &MhdServer::on_accept, server.get(), &MhdServer::on_request, server.get(), MHD_OPTION_EXTERNAL_LOGGER,
      &log_library, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, threads > 1 ? threads : 0u,
      MHD_OPTION_CONNECTION_LIMIT, clamp(limits.connections + threads), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      clamp(limits.connections_per_peer), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(std::min<std::chrono::seconds::rep>(limits.idle_timeout.count(), UINT_MAX)),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory(limits.head_size), MHD_OPTION_URI_LOG_CALLBACK,
      &MhdServer::on_request_line, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &MhdServer::on_completed, server.get(),
      MHD_OPTION_NOTIFY_CONNECTION, &MhdServer::on_connection, server.get(), MHD_OPTION_END);
  if (daemon == nullptr) {
    close(fd);
    return std::unexpected(HttpServerError{"cannot start the HTTP server on " + std::string(address)});
  }
  server->set_daemon(daemon);
  LB_LOG_TO(logging::Level::Debug, LOG_TARGET, "listening on {} (port {})", address, port);
  return server;
}

}  // namespace lanbeam::server::http
