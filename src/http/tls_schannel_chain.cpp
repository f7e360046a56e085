// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "http/tls_schannel_chain.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/certificate_host.h"
#include "http/tls_error_text_win32.h"
#include "http/tls_rules.h"
#include "http/tls_schannel_roots.h"

namespace lanbeam::http {
namespace {

using Bytes = std::span<const unsigned char>;

HttpError tls_error(std::string message) { return make_error(HttpErrorKind::Tls, std::move(message)); }
HttpError tls_error(std::int32_t status) { return tls_error(tls_status_text(status)); }
HttpError last_error() { return tls_error(static_cast<std::int32_t>(HRESULT_FROM_WIN32(GetLastError()))); }

std::int64_t unix_seconds(const FILETIME& time) {
  constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
  constexpr std::int64_t EPOCH_1970_IN_TICKS = 116'444'736'000'000'000;
  const auto ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - EPOCH_1970_IN_TICKS) / TICKS_PER_SECOND;
}

// The address bytes of an IP host ("127.0.0.1", "[::1]"); empty if none.
std::vector<unsigned char> ip_bytes(std::string_view host) {
  const bool v6 = host.starts_with('[');
  const std::string text(v6 ? host.substr(1, host.size() - 2) : host);
  std::vector<unsigned char> bytes(v6 ? 16 : 4);
  if (inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), bytes.data()) != 1) bytes.clear();
  return bytes;
}

// The value of the certificate's subjectAltName extension; empty if none.
Bytes alt_names_of(PCCERT_CONTEXT cert) {
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
  return extension != nullptr ? bytes_of(extension->Value) : Bytes{};
}

struct ChainCheck {
  PCCERT_CONTEXT leaf;
  std::string_view host;
  bool ip_host;
  HCERTSTORE roots;
};

// The chain from the leaf to a root of `roots`, and the SSL policy on it.
// The policy alone is not enough: wine's accepts a chain that reaches no
// root, so the chain's own trust status must be clean as well.
std::expected<PCCERT_CHAIN_CONTEXT, HttpError> build_chain(const ChainCheck& check) {
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The size without the last field: wine refuses the full structure.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
  config.hExclusiveRoot = check.roots;
  config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine)) return std::unexpected(last_error());
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // Nothing is fetched from the network to complete or check a chain.
  constexpr DWORD OFFLINE =
      CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE | CERT_CHAIN_DISABLE_AIA;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const bool built =
      CertGetCertificateChain(engine, check.leaf, nullptr, check.leaf->hCertStore, &para, OFFLINE, nullptr, &chain);
  const DWORD build_error = GetLastError();
  CertFreeCertificateChainEngine(engine);
  if (!built) return std::unexpected(tls_error(static_cast<std::int32_t>(HRESULT_FROM_WIN32(build_error))));
  return chain;
}

std::expected<void, HttpError> check_policy(PCCERT_CHAIN_CONTEXT chain, const ChainCheck& check) {
  // Names and addresses are compared by the rules both TLS layers share
  // (DNS names only, never the subject's common name), so the policy leaves
  // them alone.
  constexpr DWORD IGNORE_NAME = 0x00001000;  // SECURITY_FLAG_IGNORE_CERT_CN_INVALID
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = IGNORE_NAME;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    return std::unexpected(last_error());
  auto code = static_cast<std::int32_t>(status.dwError);
  if (code == 0) code = chain_status(chain->TrustStatus.dwErrorStatus);
  if (code == CERT_E_EXPIRED && CertVerifyTimeValidity(nullptr, check.leaf->pCertInfo) < 0)
    return std::unexpected(tls_error("certificate verify failed: certificate is not yet valid"));
  if (code != 0) return std::unexpected(tls_error(code));
  if (check.ip_host && !certificate_names_address(alt_names_of(check.leaf), ip_bytes(check.host)))
    return std::unexpected(tls_error("certificate verify failed: IP address mismatch"));
  if (!check.ip_host && !certificate_names_host(alt_names_of(check.leaf), check.host))
    return std::unexpected(tls_error(CERT_E_CN_NO_MATCH));
  return {};
}

// A leaf whose notBefore is later than its root's distrust date is refused.
std::expected<void, HttpError> check_distrust(PCCERT_CHAIN_CONTEXT chain, const RootStore::Impl& roots) {
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return {};
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  const auto after = roots.distrust_after(simple->rgpElement[simple->cElement - 1]->pCertContext);
  const FILETIME issued = simple->rgpElement[0]->pCertContext->pCertInfo->NotBefore;
  if (after && unix_seconds(issued) > *after)
    return std::unexpected(tls_error("certificate verify failed: " + distrust_reason(*after)));
  return {};
}

}  // namespace

std::expected<void, HttpError> check_server_certificate(PCCERT_CONTEXT leaf, std::string_view host,
                                                        RootStore::Impl* roots) {
  // An empty store (a test's) trusts nothing; the machine's roots never count.
  HCERTSTORE nothing = nullptr;
  HCERTSTORE trusted = roots != nullptr ? roots->verify_store() : nullptr;
  if (roots != nullptr) roots->decode_issuers_of(leaf->hCertStore);
  if (trusted == nullptr)
    trusted = nothing = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  const bool ip_host = is_ip_host(host);
  const ChainCheck check{leaf, ip_host ? host : server_name(host), ip_host, trusted};
  auto chain = build_chain(check);
  if (nothing != nullptr) CertCloseStore(nothing, 0);
  if (!chain) return std::unexpected(chain.error());
  std::expected<void, HttpError> checked = check_policy(*chain, check);
  if (checked && roots != nullptr) checked = check_distrust(*chain, *roots);
  CertFreeCertificateChain(*chain);
  return checked;
}

}  // namespace lanbeam::http
