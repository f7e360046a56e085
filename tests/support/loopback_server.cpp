#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/tls1.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <stdexcept>

namespace lanbeam::test {
namespace {

constexpr int POLL_SLICE_MS = 20;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Waits for input in short slices so that `stop` ends the wait.
bool wait_readable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, POLL_SLICE_MS) > 0) return true;
  }
  return false;
}

// A socket bound to 127.0.0.1:`port` (0: a free one, written back); -1 on failure.
int bind_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = loopback(port);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int listen_on_loopback(std::uint16_t& port) {
  const int fd = bind_loopback(port);
  if (fd >= 0 && ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A socket keeps the network namespace it was made in; make it on a thread
// that has entered the namespace, so the test's own threads stay where they are.
int listen_in_namespace(const std::string& netns, std::uint16_t& port) {
  int fd = -1;
  std::thread([&] {
    const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    if (::setns(ns, CLONE_NEWNET) == 0) fd = listen_on_loopback(port);
    ::close(ns);
  }).join();
  return fd;
}

// Notes in the handshake's flag whether the client hello offers a session:
// a pre-shared key (TLS 1.3) or a non-empty session ticket (TLS 1.2).
int note_offered_session(SSL* ssl, int*, void*) {
  auto* offered = static_cast<bool*>(SSL_get_app_data(ssl));
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (offered != nullptr)
    *offered = SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &data, &size) == 1 ||
               (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_session_ticket, &data, &size) == 1 && size > 0);
  return SSL_CLIENT_HELLO_SUCCESS;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

// One connection's byte channel, plain or TLS.
class Channel {
 public:
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Channel() { SSL_free(ssl_); }
  // Says close_notify, as servers do before they close: the library drops
  // the session of a connection freed without one from the server's cache.
  // Before the descriptor is closed, which another connection may take next.
  void close_notify() {
    if (ssl_ != nullptr && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  bool pending() const { return ssl_ && SSL_pending(ssl_) > 0; }
  bool wait(const std::atomic<bool>& stop) { return pending() || wait_readable(fd_, stop); }
  ssize_t read(char* buffer, std::size_t size) {
    if (!ssl_) return ::recv(fd_, buffer, size, 0);
    const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
    return got > 0 ? got : -1;
  }
  bool write(const std::string& bytes) {
    if (!ssl_) return write_all(fd_, bytes);
    return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Relays between the client's channel and a new connection to a loopback
// port until either side closes.
void relay(Channel& client, int client_fd, std::uint16_t port, const std::atomic<bool>& stop) {
  const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (::connect(target, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(target);
    return;
  }
  char buffer[16384];
  while (!stop) {
    pollfd entries[2] = {{client_fd, POLLIN, 0}, {target, POLLIN, 0}};
    const bool pending = client.pending();
    if (!pending && ::poll(entries, 2, POLL_SLICE_MS) <= 0) continue;
    if (pending || entries[0].revents != 0) {
      const ssize_t got = client.read(buffer, sizeof buffer);
      if (got <= 0 || !write_all(target, std::string(buffer, static_cast<std::size_t>(got)))) break;
    }
    if (entries[1].revents != 0) {
      const ssize_t got = ::recv(target, buffer, sizeof buffer, 0);
      if (got <= 0 || !client.write(std::string(buffer, static_cast<std::size_t>(got)))) break;
    }
  }
  ::close(target);
}

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsIdentity> tls) : handler_(std::move(handler)) {
  if (tls) {
    // A TLS write to a peer that already left must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (tls->max_version != 0) {
      // Old protocol versions need the lowest security level to be offered at all.
      SSL_CTX_set_security_level(context, 0);
      SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(context, tls->min_version);
      SSL_CTX_set_max_proto_version(context, tls->max_version);
    }
    if (SSL_CTX_use_certificate_chain_file(context, tls->certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("loopback server cannot load its certificate");
    if (tls->session_seconds != 0) SSL_CTX_set_timeout(context, tls->session_seconds);
    if (!tls->session_tickets) SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_client_hello_cb(context, note_offered_session, nullptr);
    tls_context_ = context;
  }
  listener_ = listen_on_loopback(port_);
  start();
}

LoopbackServer::LoopbackServer(Handler handler, const std::string& netns, std::uint16_t port)
    : handler_(std::move(handler)), port_(port) {
  listener_ = listen_in_namespace(netns, port_);
  start();
}

void LoopbackServer::start() {
  if (listener_ < 0) throw std::runtime_error("loopback server cannot listen");
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackServer::server_names() const {
  std::lock_guard lock(mutex_);
  return server_names_;
}

std::vector<LoopbackServer::Resumption> LoopbackServer::resumptions() const {
  std::lock_guard lock(mutex_);
  return resumptions_;
}

void LoopbackServer::forget_sessions() {
  auto* context = static_cast<SSL_CTX*>(tls_context_);
  unsigned char keys[80];
  if (context == nullptr || RAND_bytes(keys, sizeof keys) != 1 ||
      SSL_CTX_set_tlsext_ticket_keys(context, keys, sizeof keys) != 1)
    throw std::runtime_error("loopback server cannot replace its ticket keys");
  // Sessions that expire before the end of time: all of them.
  SSL_CTX_flush_sessions(context, std::numeric_limits<long>::max());
}

bool LoopbackServer::wait_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackServer::close_connections() {
  std::lock_guard lock(mutex_);
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
}

void LoopbackServer::accept_loop() {
  while (wait_readable(listener_, stop_)) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Bounds every blocking read of a TLS handshake.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int number = connections_++;
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

void LoopbackServer::serve(int fd, int number) {
  std::string buffer;
  char chunk[16384];
  bool open = true;
  SSL* ssl = nullptr;
  if (tls_context_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(ssl, fd);
    bool offered = false;
    SSL_set_app_data(ssl, &offered);
    if (SSL_accept(ssl) != 1) {
      ++failed_handshakes_;
      open = false;
    }
    SSL_set_app_data(ssl, nullptr);
    ERR_clear_error();
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(mutex_);
    server_names_.emplace_back(name != nullptr ? name : "");
    const bool resumed = open && SSL_session_reused(ssl) == 1;
    resumptions_.push_back({offered || resumed, resumed});
  }
  Channel channel(fd, ssl);
  while (open && channel.wait(stop_)) {
    const ssize_t got = channel.read(chunk, sizeof chunk);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; open && (end = buffer.find("\r\n\r\n")) != std::string::npos;) {
      const std::string request = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      arrived_.notify_all();
      const Reply answer = handler_(request, number);
      if (answer.silent) continue;
      open = channel.write(answer.bytes) && !answer.close_after;
      if (open && answer.relay_to) {
        relay(channel, fd, *answer.relay_to, stop_);
        open = false;
      }
    }
  }
  channel.close_notify();
  std::lock_guard lock(mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

Reply raw(std::string bytes, bool close_after) { return Reply{std::move(bytes), close_after, false, std::nullopt}; }

Reply silence() { return Reply{{}, false, true, std::nullopt}; }

Reply tunnel(std::string bytes, std::uint16_t port) { return Reply{std::move(bytes), false, false, port}; }

Reply reply(const std::string& status_line, const std::vector<std::string>& fields) {
  std::string bytes = status_line + "\r\n";
  for (const auto& field : fields) bytes += field + "\r\n";
  return raw(bytes + "\r\n");
}

LoopbackServer::Handler always(Reply answer) {
  return [answer = std::move(answer)](const std::string&, int) { return answer; };
}

ReservedPort::ReservedPort() {
  fd_ = bind_loopback(port_);
  if (fd_ < 0) throw std::runtime_error("cannot reserve a loopback port");
}

ReservedPort::~ReservedPort() { ::close(fd_); }

}  // namespace lanbeam::test
