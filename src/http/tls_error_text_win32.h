#pragma once
// Schannel's and the certificate chain's status codes in the words the
// Linux build's TLS layer uses for the same failures.

#include <cstdint>
#include <string>

namespace lanbeam::http {

// The text after "tls: " for a SEC_E_ / SEC_I_ / CERT_E_ / TRUST_E_ status
// (certificate failures read "certificate verify failed: ..."); a code
// outside the table gives the system's text and the code in hexadecimal.
std::string tls_status_text(std::int32_t status);

// The CERT_E_ / TRUST_E_ status that stands for a chain's CERT_TRUST_*
// error bits, the most telling first; 0 when no bit is set.
std::int32_t chain_status(std::uint32_t trust_error_bits);

}  // namespace lanbeam::http
