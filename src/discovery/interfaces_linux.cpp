#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "discovery/interfaces.h"
#include "discovery/netlink_dump.h"

namespace lanbeam::discovery {
namespace {

using netlink::DumpFeed;
using netlink::DumpKind;
using netlink::DumpSource;
using netlink::DumpState;

// A dump datagram holds as many messages as fit the reader's buffer, capped
// by the kernel at 32 KiB, unless one message alone is larger; link messages
// grow that large only with per-VF details, which this request does not ask
// for. A larger datagram is treated as a failure rather than read in part.
constexpr std::size_t RECEIVE_BUFFER_SIZE = 32768;

class Socket {
 public:
  Socket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The buffer is only ever read where recv wrote, so it is left unfilled:
// zeroing 32 KiB every cycle would cost more than the dumps themselves.
std::unique_ptr<std::uint8_t[]> receive_buffer() {
  return std::make_unique_for_overwrite<std::uint8_t[]>(RECEIVE_BUFFER_SIZE);
}

template <typename Body>
bool send_dump_request(int fd, std::uint16_t type, std::uint32_t sequence) {
  struct {
    nlmsghdr header;
    Body body;
  } request;
  std::memset(&request, 0, sizeof(request));
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(fd, &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof(request));
}

// Receives datagrams into `feed` until the dump is done; false on any failure.
bool receive_dump(int fd, std::span<std::uint8_t> buffer, const DumpFeed& feed) {
  for (;;) {
    // MSG_TRUNC makes recv return the datagram's real length, so a datagram
    // larger than the buffer is noticed instead of parsed in part.
    const ssize_t received = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0 || static_cast<std::size_t>(received) > buffer.size()) return false;
    switch (feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)))) {
      case DumpState::done:
        return true;
      case DumpState::failed:
        return false;
      case DumpState::more:
        break;
    }
  }
}

// The kernel's route socket as the source of both dumps.
class KernelDumps : public DumpSource {
 public:
  KernelDumps(int fd, std::uint8_t* buffer) : fd_(fd), buffer_(buffer) {}
  bool dump(DumpKind kind, std::uint32_t sequence, const DumpFeed& feed) override {
    const bool sent = kind == DumpKind::links ? send_dump_request<ifinfomsg>(fd_, RTM_GETLINK, sequence)
                                              : send_dump_request<ifaddrmsg>(fd_, RTM_GETADDR, sequence);
    return sent && receive_dump(fd_, std::span(buffer_, RECEIVE_BUFFER_SIZE), feed);
  }

 private:
  int fd_;
  std::uint8_t* buffer_;
};

}  // namespace

struct InterfaceLister::Held {
  Socket socket;
  std::unique_ptr<std::uint8_t[]> buffer = receive_buffer();
  netlink::InterfaceTable table;
};

InterfaceLister::InterfaceLister() = default;
InterfaceLister::~InterfaceLister() = default;

const std::vector<InterfaceInfo>& InterfaceLister::list() {
  if (!held_) held_ = std::make_unique<Held>();
  if (held_->socket.fd() < 0) {
    held_.reset();
    return none_;
  }
  KernelDumps dumps(held_->socket.fd(), held_->buffer.get());
  // A dump that failed may have left datagrams queued on the socket.
  if (!netlink::read_interfaces_into(dumps, held_->table)) {
    held_.reset();
    return none_;
  }
  return held_->table.interfaces();
}

std::vector<InterfaceInfo> list_interfaces() { return InterfaceLister().list(); }

}  // namespace lanbeam::discovery
