#include "http/tls_error_text_win32.h"

#include <windows.h>

#include <wincrypt.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "util/system_message_win32.h"

namespace lanbeam::http {
namespace {

struct StatusText {
  std::int32_t status;
  std::string_view text;
};

// Where a failure has a name on Linux too (unknown issuer, name mismatch,
// expiry), the Linux words are used, so a log reads the same on both.
constexpr std::array<StatusText, 31> STATUS_TEXTS{{
    {CERT_E_UNTRUSTEDROOT, "certificate verify failed: unable to get local issuer certificate"},
    {CERT_E_CHAINING, "certificate verify failed: unable to get local issuer certificate"},
    {CERT_E_UNTRUSTEDCA, "certificate verify failed: unable to get local issuer certificate"},
    {SEC_E_UNTRUSTED_ROOT, "certificate verify failed: unable to get local issuer certificate"},
    {SEC_E_ISSUING_CA_UNTRUSTED, "certificate verify failed: unable to get local issuer certificate"},
    {CERT_E_CN_NO_MATCH, "certificate verify failed: hostname mismatch"},
    {SEC_E_WRONG_PRINCIPAL, "certificate verify failed: hostname mismatch"},
    {CERT_E_EXPIRED, "certificate verify failed: certificate has expired"},
    {SEC_E_CERT_EXPIRED, "certificate verify failed: certificate has expired"},
    {TRUST_E_CERT_SIGNATURE, "certificate verify failed: certificate signature failure"},
    {CERT_E_WRONG_USAGE, "certificate verify failed: unsupported certificate purpose"},
    {SEC_E_CERT_WRONG_USAGE, "certificate verify failed: unsupported certificate purpose"},
    {CERT_E_REVOKED, "certificate verify failed: certificate revoked"},
    {CRYPT_E_REVOKED, "certificate verify failed: certificate revoked"},
    {CERT_E_ROLE, "certificate verify failed: invalid CA certificate"},
    {TRUST_E_BASIC_CONSTRAINTS, "certificate verify failed: invalid CA certificate"},
    {CERT_E_PATHLENCONST, "certificate verify failed: path length constraint exceeded"},
    {CERT_E_CRITICAL, "certificate verify failed: unhandled critical extension"},
    {SEC_E_ALGORITHM_MISMATCH, "no protocol version or cipher suite in common"},
    {SEC_E_UNSUPPORTED_FUNCTION, "unsupported protocol"},
    {SEC_E_ILLEGAL_MESSAGE, "unexpected message or alert from the server"},
    {SEC_E_INVALID_TOKEN, "malformed record"},
    {SEC_E_MESSAGE_ALTERED, "bad record mac"},
    {SEC_E_DECRYPT_FAILURE, "decryption failed"},
    {SEC_E_ENCRYPT_FAILURE, "encryption failed"},
    {SEC_E_INCOMPLETE_MESSAGE, "unexpected eof while reading"},
    {SEC_E_CONTEXT_EXPIRED, "the connection is closed"},
    {SEC_I_RENEGOTIATE, "renegotiation refused"},
    {SEC_E_INSUFFICIENT_MEMORY, "out of memory"},
    {SEC_E_INTERNAL_ERROR, "internal error"},
    {SEC_E_SECPKG_NOT_FOUND, "the system has no TLS provider"},
}};

struct TrustBit {
  std::uint32_t bits;
  std::int32_t status;
};

// A chain that reaches no trusted root says so before anything else, as
// the Linux verifier does.
constexpr std::array<TrustBit, 6> TRUST_BITS{{
    {CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
}};

}  // namespace

std::string tls_status_text(std::int32_t status) {
  for (const auto& entry : STATUS_TEXTS)
    if (entry.status == status) return std::string(entry.text);
  const auto code = static_cast<std::uint32_t>(status);
  return fmt::format("{} (os error {:#010x})", system_message(code), code);
}

std::int32_t chain_status(std::uint32_t trust_error_bits) {
  if (trust_error_bits == 0) return 0;
  for (const auto& entry : TRUST_BITS)
    if ((trust_error_bits & entry.bits) != 0) return entry.status;
  return CERT_E_CHAINING;
}

}  // namespace lanbeam::http
