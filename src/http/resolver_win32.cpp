// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "http/resolver.h"
#include "http/winsock_win32.h"

namespace lanbeam::http {
ResolveResult system_lookup(const std::string& host, std::uint16_t port, bool numeric_only) {
  ensure_winsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // getaddrinfo gives Winsock codes: 11001 for an unknown host, 11004 for a
  // name without addresses.
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status == WSAHOST_NOT_FOUND || status == WSANO_DATA) {
    return std::unexpected(make_error(HttpErrorKind::HostNotFound));
  }
  if (status != 0) return std::unexpected(os_error(status));
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    addresses.push_back(socket_address_from(entry->ai_addr, entry->ai_addrlen));
  }
  freeaddrinfo(found);
  if (addresses.empty()) return std::unexpected(make_error(HttpErrorKind::HostNotFound));
  return addresses;
}

}  // namespace lanbeam::http
