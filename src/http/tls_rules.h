#pragma once
// What both TLS layers decide the same way, whatever library does the work.

#include <cstdint>
#include <string>
#include <string_view>

namespace lanbeam::http {

// True for an IP-address host ("127.0.0.1", "[::1]"): it is matched against
// the certificate's addresses and sent no server name.
bool is_ip_host(std::string_view host);

// The name a domain host is sent as (server name indication) and checked
// against the certificate as: without one trailing dot, since "example.com."
// and "example.com" are one name and the server name is sent without it.
std::string_view server_name(std::string_view host);

// Why a leaf issued after its root's distrust date (seconds since 1970 UTC)
// is refused: "root distrusted for certificates issued after ... UTC".
std::string distrust_reason(std::int64_t after);

}  // namespace lanbeam::http
