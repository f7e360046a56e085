// TLS through the system's own stack (Schannel, through SSPI) with the
// certificate check done here: the chain must end at one of the program's
// roots, never at one of the machine's. This file holds the credentials and
// the public face; the record stream, the root store and the chain check
// have a file each.

#include <windows.h>

#include <wincrypt.h>

#define SECURITY_WIN32
// SCH_CREDENTIALS, the structure newer systems want, is declared only then.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>

#include <schannel.h>
#include <security.h>

#include <mutex>
#include <vector>

#include "http/root_index.h"
#include "http/tls.h"
#include "http/tls_error_text_win32.h"
#include "http/tls_rules.h"
#include "http/tls_schannel_chain.h"
#include "http/tls_schannel_roots.h"
#include "http/tls_schannel_stream.h"
#include "http/x509_name.h"

namespace lanbeam::http {
namespace {

constexpr DWORD TLS12_AND_13 = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD CREDENTIAL_FLAGS = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;

SECURITY_STATUS acquire(void* auth_data, CredHandle& handle) {
  wchar_t package[] = UNISP_NAME_W;
  TimeStamp expiry;
  return AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, auth_data, nullptr, nullptr,
                                   &handle, &expiry);
}

// SCH_CREDENTIALS where the system knows it (needed for TLS 1.3 on
// Windows 11), the older SCHANNEL_CRED where it does not.
SECURITY_STATUS acquire_credentials(CredHandle& handle) {
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = ~TLS12_AND_13;
  SCH_CREDENTIALS current{};
  current.dwVersion = SCH_CREDENTIALS_VERSION;
  current.dwFlags = CREDENTIAL_FLAGS;
  current.cTlsParameters = 1;
  current.pTlsParameters = &parameters;
  if (const SECURITY_STATUS status = acquire(&current, handle); status == SEC_E_OK) return status;
  SCHANNEL_CRED older{};
  older.dwVersion = SCHANNEL_CRED_VERSION;
  older.grbitEnabledProtocols = TLS12_AND_13;
  older.dwFlags = CREDENTIAL_FLAGS;
  return acquire(&older, handle);
}

// The certificates of PEM text as DER.
std::vector<std::vector<unsigned char>> pem_certificates(std::string_view pem) {
  constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  std::vector<std::vector<unsigned char>> found;
  for (auto at = pem.find(BEGIN); at != std::string_view::npos; at = pem.find(BEGIN, at + BEGIN.size())) {
    const auto end = pem.find(END, at);
    if (end == std::string_view::npos) break;
    const std::string_view block = pem.substr(at, end + END.size() - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
      continue;
    std::vector<unsigned char> der(size);
    if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr))
      found.push_back(std::move(der));
  }
  return found;
}

}  // namespace

// The credentials handle: what an OpenSSL context is on Linux.
struct TlsConfig::Impl {
  std::shared_ptr<RootStore::Impl> roots;  // null: trusts nothing
  std::mutex mutex;
  CredHandle credentials{};
  bool acquired = false;
  ~Impl() {
    if (acquired) FreeCredentialsHandle(&credentials);
  }
  // The credentials, acquired by the first connection that gets them; a
  // failure is that connection's, and the next one tries again.
  std::expected<CredHandle*, HttpError> get();
};

std::expected<CredHandle*, HttpError> TlsConfig::Impl::get() {
  std::lock_guard lock(mutex);
  if (!acquired) {
    const SECURITY_STATUS status = tls_contexts_fail() ? SEC_E_INSUFFICIENT_MEMORY : acquire_credentials(credentials);
    if (status != SEC_E_OK) return std::unexpected(make_error(HttpErrorKind::Tls, tls_status_text(status)));
    acquired = true;
    count_tls_context();
  }
  return &credentials;
}

RootStore RootStore::built_in() {
  RootStore store;
  store.impl_ = std::make_shared<Impl>(built_in_roots());
  return store;
}

std::expected<RootStore, HttpError> RootStore::from_pem(std::string_view pem,
                                                        std::optional<std::int64_t> server_distrust_after) {
  std::vector<ParsedRoot> parsed;
  for (auto& der : pem_certificates(pem)) {
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (cert == nullptr) continue;
    const auto subject = bytes_of(cert->pCertInfo->Subject);
    const auto hash = name_hash(subject).value_or(0);
    parsed.push_back({std::move(der), {subject.begin(), subject.end()}, hash});
    CertFreeCertificateContext(cert);
  }
  if (parsed.empty()) return std::unexpected(make_error(HttpErrorKind::Tls, "no certificate in the root bundle"));
  RootStore store;
  store.impl_ = std::make_shared<Impl>(std::move(parsed), server_distrust_after);
  return store;
}

std::size_t RootStore::size() const { return impl_ ? impl_->index.size() : 0; }

std::optional<std::uint32_t> name_hash(std::span<const unsigned char> name) {
  const auto form = canonical_name(name);
  return form ? hash_of_form(*form) : std::nullopt;
}

TlsConfig::TlsConfig(const RootStore& roots) : impl_(std::make_shared<Impl>()) { impl_->roots = roots.impl_; }

std::expected<std::unique_ptr<Stream>, HttpError> TlsConfig::connect(std::unique_ptr<Stream> inner,
                                                                     std::string_view host,
                                                                     const Deadline& deadline) const {
  const auto credentials = impl_->get();
  if (!credentials) return std::unexpected(credentials.error());
  auto stream = std::make_unique<SchannelStream>(*credentials, std::move(inner), impl_);
  if (auto done = stream->handshake(is_ip_host(host) ? std::string_view() : server_name(host), deadline); !done)
    return std::unexpected(done.error());
  auto leaf = stream->server_certificate();
  if (!leaf) return std::unexpected(leaf.error());
  if (auto checked = check_server_certificate(leaf->get(), host, impl_->roots.get()); !checked)
    return std::unexpected(checked.error());
  return stream;
}

}  // namespace lanbeam::http
