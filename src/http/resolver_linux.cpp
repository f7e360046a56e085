#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "http/resolver.h"

namespace lanbeam::http {

ResolveResult system_lookup(const std::string& host, std::uint16_t port, bool numeric_only) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_ADDRFAMILY)
    return std::unexpected(make_error(HttpErrorKind::HostNotFound));
  if (status == EAI_SYSTEM) return std::unexpected(os_error(errno));
  if (status != 0) return std::unexpected(make_error(HttpErrorKind::Io, ::gai_strerror(status)));
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    addresses.push_back(socket_address_from(entry->ai_addr, entry->ai_addrlen));
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) return std::unexpected(make_error(HttpErrorKind::HostNotFound));
  return addresses;
}

}  // namespace lanbeam::http
