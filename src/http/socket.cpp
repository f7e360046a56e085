// The parts of the socket seam that need no OS call.

#include <algorithm>
#include <cstring>

#include "http/socket.h"

namespace lanbeam::http {
namespace {

class SteadyClock : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
  static const SteadyClock clock;
  return clock;
}

std::chrono::milliseconds Deadline::remaining() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - clock->now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

SocketAddress socket_address_from(const void* raw, std::size_t size) {
  SocketAddress address;
  address.size = static_cast<std::uint32_t>(std::min(size, address.bytes.size()));
  std::memcpy(address.bytes.data(), raw, address.size);
  return address;
}

int Deadline::poll_wait_ms() const { return static_cast<int>(std::min<long long>(remaining().count(), 60'000) + 1); }

}  // namespace lanbeam::http
