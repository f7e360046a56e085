#pragma once
// The tests' one HTTP server: on loopback (of the test process or of a
// network namespace the test made), plain or TLS, answering each request head
// as the test says, optionally relaying a connection on like a CONNECT proxy.
// It records the exact request bytes it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace lanbeam::test {

// What the server does with one request.
struct Reply {
  std::string bytes;         // written back as they stand
  bool close_after = false;  // close the connection once written
  bool silent = false;       // write nothing, keep the connection open
  // After writing `bytes`, relay the connection to this loopback port in
  // both directions (a CONNECT proxy's tunnel).
  std::optional<std::uint16_t> relay_to;
};

// Makes the server speak TLS with this certificate chain and key (PEM files).
struct TlsIdentity {
  std::string certificate_file;
  std::string key_file;
  // Highest TLS version offered, as OpenSSL numbers it (0: no limit).
  int max_version = 0;
  // Lowest TLS version accepted (0: OpenSSL's default).
  int min_version = 0;
  // How long a session it issues may be resumed, in seconds (0: OpenSSL's
  // default).
  long session_seconds = 0;
  // False: no session tickets, so TLS 1.2 sessions are resumed by their ID
  // from the server's cache.
  bool session_tickets = true;
};

// A TCP server on 127.0.0.1. Each connection is served on its own thread:
// read a request head, record it, answer, repeat.
class LoopbackServer {
 public:
  // `handler` gets the request head and the connection's number (from 0).
  using Handler = std::function<Reply(const std::string& request, int connection)>;
  // On a free port of the test process's loopback.
  explicit LoopbackServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
  // Plain, on the loopback of the named network namespace; `port` 0 takes a
  // free one.
  LoopbackServer(Handler handler, const std::string& netns, std::uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path = "/") const;
  // Every request head received so far, in arrival order.
  std::vector<std::string> requests() const;
  // Waits at most `timeout` until `count` request heads have arrived.
  bool wait_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  int connections() const { return connections_.load(); }
  // TLS handshakes that failed on the server's side.
  int failed_handshakes() const { return failed_handshakes_.load(); }
  // The server name (SNI) each TLS client sent, in the order the handshakes
  // ran; "" for a client that sent none.
  std::vector<std::string> server_names() const;
  // What each TLS handshake did with session resumption, in the order they
  // ran: whether the client offered a session (a TLS 1.3 pre-shared key or a
  // TLS 1.2 ticket; a session ID is not told apart from the random one every
  // TLS 1.3 client sends) and whether the server resumed one.
  struct Resumption {
    bool offered = false;
    bool resumed = false;
    friend bool operator==(const Resumption&, const Resumption&) = default;
    friend void PrintTo(const Resumption& r, std::ostream* out) {
      *out << (r.offered ? "offered" : "not offered") << (r.resumed ? ", resumed" : "");
    }
  };
  std::vector<Resumption> resumptions() const;
  // Makes every session issued so far unusable (new ticket keys, an empty
  // session cache), as a server does that restarts or rotates its keys.
  void forget_sessions();
  // Closes every open connection from the server's side.
  void close_connections();

 private:
  void start();
  void accept_loop();
  void serve(int fd, int number);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> failed_handshakes_{0};
  void* tls_context_ = nullptr;  // SSL_CTX
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::vector<std::string> server_names_;
  std::vector<Resumption> resumptions_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// `bytes` as they stand, then the connection stays open (or closes).
Reply raw(std::string bytes, bool close_after = false);
// No answer at all; the connection stays open.
Reply silence();
// Answers and then relays the connection to a loopback port.
Reply tunnel(std::string bytes, std::uint16_t port);

// A canned reply with the given status line and fields, and no body.
Reply reply(const std::string& status_line, const std::vector<std::string>& fields = {"content-length: 0"});
// A handler that answers every request with `answer`.
LoopbackServer::Handler always(Reply answer);

// A loopback port held bound but never listening: a connection to it is
// refused, and neither a free-port bind nor an outgoing connection elsewhere
// can take it while the object lives. A program that binds with SO_REUSEADDR
// (as servers do) can still listen on it.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace lanbeam::test
