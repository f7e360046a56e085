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

// A TLS context that cannot be made (out of memory, a system service
// missing) fails the connection with a "tls: " error, and the next
// connection tries again: the cycle logs it and retries, as it does for a
// server it cannot reach. While `on`, each TLS layer fails to make its
// context as its library would; nothing else lets a test bring that about.
void fail_tls_contexts(bool on);
bool tls_contexts_fail();

}  // namespace lanbeam::http
