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

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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

// One credentials handle, freed when the last stream made with it is gone.
struct Credentials {
  CredHandle handle{};
  bool acquired = false;
  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() {
    if (acquired) FreeCredentialsHandle(&handle);
  }
};

// The credentials handles: what an OpenSSL context is on Linux. Schannel
// keeps the sessions it may resume per handle and target name, and the
// target name is the host alone; a handle per origin, kept for the client's
// life, resumes a session with the one peer (port and proxy path included)
// that made it. A few origins at most are ever in use; beyond the limit,
// the handle first made goes.
struct TlsConfig::Impl {
  static constexpr std::size_t MAX_ORIGINS = 8;
  std::shared_ptr<RootStore::Impl> roots;  // null: trusts nothing
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<Credentials>>> credentials;  // by origin, oldest first
  // The credentials for `origin`, acquired by the first connection that
  // gets them; a failure is that connection's, and the next one tries again.
  std::expected<std::shared_ptr<Credentials>, HttpError> get(std::string_view origin);
  // Drops the handle of `origin`, and with it every session Schannel keeps
  // under it: after a failed handshake or a refused certificate.
  void forget(std::string_view origin);
};

std::expected<std::shared_ptr<Credentials>, HttpError> TlsConfig::Impl::get(std::string_view origin) {
  std::lock_guard lock(mutex);
  const auto same = [&](const auto& entry) { return entry.first == origin; };
  if (const auto at = std::ranges::find_if(credentials, same); at != credentials.end()) return at->second;
  auto made = std::make_shared<Credentials>();
  const SECURITY_STATUS status = tls_contexts_fail() ? SEC_E_INSUFFICIENT_MEMORY : acquire_credentials(made->handle);
  if (status != SEC_E_OK) return std::unexpected(make_error(HttpErrorKind::Tls, tls_status_text(status)));
  made->acquired = true;
  count_tls_context();
  if (credentials.size() >= MAX_ORIGINS) credentials.erase(credentials.begin());
  credentials.emplace_back(std::string(origin), made);
  return made;
}

void TlsConfig::Impl::forget(std::string_view origin) {
  std::lock_guard lock(mutex);
  std::erase_if(credentials, [&](const auto& entry) { return entry.first == origin; });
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
                                                                     std::string_view host, std::string_view origin,
                                                                     const Deadline& deadline) const {
  const auto credentials = impl_->get(origin);
  if (!credentials) return std::unexpected(credentials.error());
  auto stream = std::make_unique<SchannelStream>(&(*credentials)->handle, std::move(inner), *credentials);
  // The certificate is checked after every handshake, a resumed one too;
  // a failure drops the origin's handle, so its session is not offered again.
  const auto fail = [&](HttpError error) {
    impl_->forget(origin);
    return std::unexpected(std::move(error));
  };
  if (auto done = stream->handshake(is_ip_host(host) ? std::string_view() : server_name(host), deadline); !done)
    return fail(std::move(done.error()));
  auto leaf = stream->server_certificate();
  if (!leaf) return fail(std::move(leaf.error()));
  if (auto checked = check_server_certificate(leaf->get(), host, impl_->roots.get()); !checked)
    return fail(std::move(checked.error()));
  return stream;
}

}  // namespace lanbeam::http
