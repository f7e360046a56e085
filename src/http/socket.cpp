// The parts of the socket seam that need no OS call.

#include <algorithm>
#include <cstring>

#include "http/socket.h"

namespace lanbeam::http {

SocketAddress socket_address_from(const void* raw, std::size_t size) {
  SocketAddress address;
  address.size = static_cast<std::uint32_t>(std::min(size, address.bytes.size()));
  std::memcpy(address.bytes.data(), raw, address.size);
  return address;
}

}  // namespace lanbeam::http
