// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "http/socket.h"
#include "http/winsock_win32.h"

namespace lanbeam::http {
namespace {

// Winsock reports through WSAGetLastError; its codes (10061 refused, ...)
// are what the error texts show.
HttpError last_socket_error() { return os_error(WSAGetLastError()); }

std::expected<void, HttpError> wait_for(SOCKET socket, short events, const Deadline& deadline) {
  for (;;) {
    if (deadline.expired()) return std::unexpected(make_error(HttpErrorKind::Timeout));
    WSAPOLLFD entry{socket, events, 0};
    const int ready = WSAPoll(&entry, 1, deadline.poll_wait_ms());
    if (ready > 0) return {};
    if (ready < 0) return std::unexpected(last_socket_error());
  }
}

class TcpStream : public Stream {
 public:
  explicit TcpStream(SOCKET socket) : socket_(socket) {}
  ~TcpStream() override { closesocket(socket_); }
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) override {
    while (!data.empty()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
      const int sent = send(socket_, data.data(), chunk, 0);
      if (sent >= 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_error());
      if (auto waited = wait_for(socket_, POLLWRNORM, deadline); !waited) return waited;
    }
    return {};
  }

  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) override {
    for (;;) {
      const int got = recv(socket_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_error());
      if (auto waited = wait_for(socket_, POLLRDNORM, deadline); !waited) return std::unexpected(waited.error());
    }
  }

  bool idle_usable() override {
    WSAPOLLFD entry{socket_, POLLRDNORM, 0};
    return WSAPoll(&entry, 1, 0) == 0;
  }

 private:
  SOCKET socket_;
};

// A refused connect shows as POLLERR or POLLHUP rather than writability;
// SO_ERROR then tells how the attempt ended.
std::expected<void, HttpError> finish_connect(SOCKET socket, const Deadline& deadline) {
  if (auto waited = wait_for(socket, POLLWRNORM, deadline); !waited) return waited;
  int error = 0;
  int length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  if (error != 0) return std::unexpected(os_error(error));
  return {};
}

}  // namespace

void ensure_winsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::optional<SocketAddress> ip_address(IpFamily family, const std::string& text, std::uint16_t port) {
  if (family == IpFamily::V4) {
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return socket_address_from(&v4, sizeof v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  return socket_address_from(&v6, sizeof v6);
}

std::string to_string(const SocketAddress& address) {
  ensure_winsock();
  sockaddr_storage storage{};
  std::memcpy(&storage, address.bytes.data(), std::min<std::size_t>(address.size, sizeof storage));
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(in6.sin6_port));
  }
  auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
  inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
  return fmt::format("{}:{}", text, ntohs(in4.sin_port));
}

std::expected<std::unique_ptr<Stream>, HttpError> tcp_connect(const SocketAddress& address, const Deadline& deadline) {
  ensure_winsock();
  sockaddr_storage storage{};
  std::memcpy(&storage, address.bytes.data(), std::min<std::size_t>(address.size, sizeof storage));
  // Not inherited by child processes, like SOCK_CLOEXEC elsewhere.
  const SOCKET socket = WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return std::unexpected(last_socket_error());
  auto stream = std::make_unique<TcpStream>(socket);
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return std::unexpected(last_socket_error());
  const BOOL one = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&storage), static_cast<int>(address.size)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_error());
    if (auto done = finish_connect(socket, deadline); !done) return std::unexpected(done.error());
  }
  return stream;
}

}  // namespace lanbeam::http
