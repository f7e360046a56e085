#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <cstring>

#include <fmt/format.h>

#include "http/socket.h"

namespace lanbeam::http {
namespace {

// Waits for `events` on `fd` until the deadline; returns the events that came.
// EINTR restarts the wait with the time then left.
std::expected<short, HttpError> wait_for(int fd, short events, const Deadline& deadline) {
  for (;;) {
    if (deadline.expired()) return std::unexpected(make_error(HttpErrorKind::Timeout));
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, deadline.poll_wait_ms());
    if (ready > 0) return entry.revents;
    if (ready < 0 && errno != EINTR) return std::unexpected(os_error(errno));
  }
}

class TcpStream : public Stream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override { ::close(fd_); }
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) override {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent >= 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(os_error(errno));
      if (auto waited = wait_for(fd_, POLLOUT, deadline); !waited) return std::unexpected(waited.error());
    }
    return {};
  }

  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, size, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(os_error(errno));
      if (auto waited = wait_for(fd_, POLLIN, deadline); !waited) return std::unexpected(waited.error());
    }
  }

  bool idle_usable() override {
    // An idle HTTP/1.1 connection receives nothing; readable means the server
    // closed it (or broke the protocol), either way it is done.
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
  }

 private:
  int fd_;
};

// Completes a non-blocking connect: the socket turns writable, and if it
// also reports an error or a hang-up, SO_ERROR tells how the attempt ended.
// A failed attempt always sets the socket's error, which poll reports as
// POLLERR, so writable alone is a connection and needs no further call.
std::expected<void, HttpError> finish_connect(int fd, const Deadline& deadline) {
  const auto waited = wait_for(fd, POLLOUT, deadline);
  if (!waited) return std::unexpected(waited.error());
  if ((*waited & (POLLERR | POLLHUP)) == 0) return {};
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return std::unexpected(os_error(errno));
  if (error != 0) return std::unexpected(os_error(error));
  return {};
}

}  // namespace

std::optional<SocketAddress> ip_address(IpFamily family, const std::string& text, std::uint16_t port) {
  if (family == IpFamily::V4) {
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return socket_address_from(&v4, sizeof v4);
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  return socket_address_from(&v6, sizeof v6);
}

std::string to_string(const SocketAddress& address) {
  sockaddr_storage storage{};
  std::memcpy(&storage, address.bytes.data(), std::min<std::size_t>(address.size, sizeof storage));
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(in6.sin6_port));
  }
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
  ::inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
  return fmt::format("{}:{}", text, ntohs(in4.sin_port));
}

std::expected<std::unique_ptr<Stream>, HttpError> tcp_connect(const SocketAddress& address, const Deadline& deadline) {
  sockaddr_storage storage{};
  std::memcpy(&storage, address.bytes.data(), std::min<std::size_t>(address.size, sizeof storage));
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto stream = std::make_unique<TcpStream>(fd);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), address.size) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(os_error(errno));
    if (auto done = finish_connect(fd, deadline); !done) return std::unexpected(done.error());
  }
  return stream;
}

}  // namespace lanbeam::http
