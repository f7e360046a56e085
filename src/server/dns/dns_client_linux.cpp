/*
 * Sends a batch of DNS messages over one TCP connection and pairs the answers with them by message
 * id, so the server may answer in any order. An exchange connects first if no connection is open,
 * then writes and reads in one poll loop until the waiting ids are answered or the deadline, which
 * also bounds the wait for the connection, has passed. The open socket stays in fd_ for the next
 * exchange; one that ends with ids still waiting closes it. fd_ is used without a lock, so calls
 * on one client must not overlap.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "server/dns/dns_client.h"
#include "util/error.h"

namespace lanbeam::server::dns {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<DnsError> failed(std::string why) { return std::unexpected(DnsError{std::move(why), std::nullopt}); }

// Zero once the deadline has passed: poll takes a negative timeout as no limit and would wait for
// ever.
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

struct HostPort {
  std::string host, port;
};

// Splits at a colon only if it is the sole one: "ns.example:5353" gives port 5353, while the bare
// IPv6 address "2001:db8::1" stays whole with port 53. In brackets, "[::1]:5353" gives host "::1"
// and port 5353.
HostPort split_server(const std::string& server) {
  if (server.starts_with('[')) {
    const auto close = server.find(']');
    if (close != std::string::npos) {
      const std::string rest = server.substr(close + 1);
      return {server.substr(1, close - 1), rest.starts_with(':') ? rest.substr(1) : "53"};
    }
  }
  const auto colon = server.rfind(':');
  if (colon == std::string::npos || server.find(':') != colon) return {server, "53"};
  return {server.substr(0, colon), server.substr(colon + 1)};
}

}  // namespace

DnsClient::DnsClient(std::string server, std::chrono::milliseconds timeout)
    : server_(std::move(server)), timeout_(timeout) {}

DnsClient::~DnsClient() { close(); }

void DnsClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<void, DnsError> DnsClient::connect_by(Clock::time_point deadline) {
  const auto [host, port] = split_server(server_);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0) {
    return failed("cannot find the DNS server " + server_ + ": " + gai_strerror(code));
  }
  std::string why = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = os_error_text(errno);
      continue;
    }
    int error = 0;
    // A non-blocking connect usually reports EINPROGRESS; the socket turns writable when the
    // attempt ends, well or badly, and SO_ERROR then tells which.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, millis_left(deadline));
        socklen_t size = sizeof error;
        if (ready == 1) {
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        } else {
          error = ETIMEDOUT;
        }
      }
    }
    if (error == 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd_ = fd;
      freeaddrinfo(found);
      return {};
    }
    why = os_error_text(error);
    ::close(fd);
  }
  freeaddrinfo(found);
  return failed("cannot connect to the DNS server " + server_ + ": " + why);
}

std::vector<std::expected<std::string, DnsError>> DnsClient::exchange(std::span<const SignedMessage> messages) {
  std::vector<std::expected<std::string, DnsError>> results(messages.size(), failed("no answer"));
  if (messages.empty()) return results;
  const auto deadline = Clock::now() + timeout_;
  if (fd_ < 0) {
    if (auto connected = connect_by(deadline); !connected) {
      for (auto& r : results) r = std::unexpected(connected.error());
      return results;
    }
  }
  // TCP carries each message after its length in two bytes (RFC 1035 4.2.2).
  std::string out;
  // Id to index in messages. Ids must differ within one exchange: emplace keeps the first of two
  // equal ones, and the second's result stays "no answer".
  std::unordered_map<std::uint16_t, std::size_t> waiting;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto size = messages[i].wire.size();
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xff);
    out += messages[i].wire;
    waiting.emplace(messages[i].id, i);
  }
  std::size_t written = 0;
  std::string in;
  std::string why;
  while (!waiting.empty()) {
    // POLLOUT is asked for only while bytes are unsent, since a writable socket would otherwise
    // wake poll at once each time. Answers are read between writes, so a long batch does not stall
    // with both sides' buffers full.
    pollfd p{fd_, static_cast<short>(POLLIN | (written < out.size() ? POLLOUT : 0)), 0};
    const int ready = poll(&p, 1, millis_left(deadline));
    if (ready == 0) {
      why = "no answer from the DNS server " + server_ + " in time";
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      why = os_error_text(errno);
      break;
    }
    if ((p.revents & POLLOUT) != 0) {
      // Without MSG_NOSIGNAL a send on a connection the server has closed would raise SIGPIPE,
      // which ends the process by default.
      const ssize_t sent = send(fd_, out.data() + written, out.size() - written, MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        why = "cannot send to the DNS server " + server_ + ": " + os_error_text(errno);
        break;
      }
      if (sent > 0) written += static_cast<std::size_t>(sent);
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[16384];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0) {
        why = "the DNS server " + server_ + " closed the connection";
        break;
      }
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        why = "cannot read from the DNS server " + server_ + ": " + os_error_text(errno);
        break;
      }
      in.append(buffer, static_cast<std::size_t>(got));
      // Every whole answer in what arrived.
      std::size_t at = 0;
      // An answer may arrive split, or several at once. With 00 05, five bytes and one more byte
      // in the buffer, the loop takes the five, at becomes 7, and the last byte stays for the next
      // read.
      while (in.size() - at >= 2) {
        const std::size_t size = (static_cast<unsigned char>(in[at]) << 8) | static_cast<unsigned char>(in[at + 1]);
        if (in.size() - at - 2 < size) break;
        const std::string answer = in.substr(at + 2, size);
        at += 2 + size;
        if (answer.size() < 2) continue;
        const auto id = static_cast<std::uint16_t>((static_cast<unsigned char>(answer[0]) << 8) |
                                                   static_cast<unsigned char>(answer[1]));
        if (const auto found = waiting.find(id); found != waiting.end()) {
          results[found->second] = answer;
          waiting.erase(found);
        }
      }
      in.erase(0, at);
    }
  }
  if (!waiting.empty()) {
    // The connection is in an unknown state: the next exchange opens a new one.
    close();
    for (const auto& [id, index] : waiting) results[index] = failed(why);
  }
  return results;
}

}  // namespace lanbeam::server::dns
