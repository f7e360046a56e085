#pragma once
// The seam between the HTTP client and the operating system's sockets: byte
// streams with a deadline, socket addresses and TCP connects. Every socket
// call and its error code stays behind this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/deadline.h"
#include "http/http_error.h"

namespace lanbeam::http {

// A connected byte stream: TCP, TLS over a stream, or a test's fake.
class Stream {
 public:
  virtual ~Stream() = default;
  // Writes every byte of `data`, waiting at most until the deadline.
  virtual std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) = 0;
  // Reads at least one byte into `buffer`; 0 means the peer closed the stream.
  virtual std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) = 0;
  // True when an idle stream can still carry a request: nothing arrived and
  // the peer has not closed it.
  virtual bool idle_usable() = 0;
};

// An IPv4 or IPv6 socket address in the operating system's own layout.
struct SocketAddress {
  std::array<unsigned char, 28> bytes{};  // large enough for sockaddr_in6
  std::uint32_t size = 0;
};

// A copy of an OS socket address of `size` bytes (as many as there is room
// for).
SocketAddress socket_address_from(const void* raw, std::size_t size);

enum class IpFamily { V4, V6 };

// The OS's own reading of `text` as an address of `family` (inet_pton), in
// its socket-address layout with `port`; nothing when the text is not one.
std::optional<SocketAddress> ip_address(IpFamily family, const std::string& text, std::uint16_t port);

// "127.0.0.1:80", "[::1]:443".
std::string to_string(const SocketAddress& address);

// Opens a TCP connection to `address` with TCP_NODELAY set, waiting at most
// until the deadline. Failures: "io: ..." or "timeout: global".
std::expected<std::unique_ptr<Stream>, HttpError> tcp_connect(const SocketAddress& address, const Deadline& deadline);

}  // namespace lanbeam::http
