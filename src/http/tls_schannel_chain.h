#pragma once
// The check of a server's certificate that Schannel leaves to the program:
// the chain to one of the store's roots, the SSL policy on it, the host's
// name or address, and the root's distrust date.

#include <windows.h>

#include <wincrypt.h>

#include <expected>
#include <string_view>

#include "http/http_error.h"
#include "http/tls.h"

namespace lanbeam::http {

// `host` is the URL's host (a domain, or an IP address with IPv6 in
// brackets); `roots` null trusts nothing. Failures read as on Linux:
// "certificate verify failed: ...".
std::expected<void, HttpError> check_server_certificate(PCCERT_CONTEXT leaf, std::string_view host,
                                                        RootStore::Impl* roots);

}  // namespace lanbeam::http
