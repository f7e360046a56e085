#include "http/tls_schannel_roots.h"

#include <algorithm>

#include "http/x509_name.h"

namespace lanbeam::http {
namespace {

// Certificates of one server that the root lookup looks at: the leaf and
// what the server sent with it. More than this is no real chain.
constexpr int MAX_SERVER_CERTIFICATES = 32;

}  // namespace

std::optional<std::uint32_t> hash_of_form(const std::vector<unsigned char>& form) {
  BYTE sha1[20];
  DWORD size = sizeof sha1;
  if (!CryptHashCertificate(0, CALG_SHA1, 0, form.data(), static_cast<DWORD>(form.size()), sha1, &size) || size != 20)
    return std::nullopt;
  return static_cast<std::uint32_t>(sha1[0] | (sha1[1] << 8) | (sha1[2] << 16) |
                                    (static_cast<std::uint32_t>(sha1[3]) << 24));
}

RootStore::Impl::~Impl() {
  if (store != nullptr) CertCloseStore(store, 0);
}

HCERTSTORE RootStore::Impl::verify_store() {
  std::lock_guard lock(mutex);
  if (store == nullptr) store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  return store;
}

void RootStore::Impl::decode_issuers_of(HCERTSTORE server_certificates) {
  std::lock_guard lock(mutex);
  if (store == nullptr) return;
  PCCERT_CONTEXT cert = nullptr;
  for (int seen = 0; seen < MAX_SERVER_CERTIFICATES; ++seen) {
    cert = CertEnumCertificatesInStore(server_certificates, cert);
    if (cert == nullptr) return;
    decode_subject(bytes_of(cert->pCertInfo->Issuer));
  }
  CertFreeCertificateContext(cert);
}

// Names are the same when their comparison forms are: the rule the chain
// check on Linux applies, so an issuer written in another string type or
// letter case than its root's subject still finds that root.
void RootStore::Impl::decode_subject(std::span<const unsigned char> issuer) {
  const auto form = canonical_name(issuer);
  const auto hash = form ? hash_of_form(*form) : std::nullopt;
  if (!hash) return;
  const auto [first, last] = index.with_hash(*hash);
  for (std::size_t at = first; at < last; ++at) {
    const RootCertificate& root = index.roots()[at];
    if (index.decoded(at) || canonical_name(root.subject) != form) continue;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, root.der.data(), static_cast<DWORD>(root.der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr))
      index.mark_decoded(at);
  }
}

std::optional<std::int64_t> RootStore::Impl::distrust_after(PCCERT_CONTEXT root) const {
  const auto hash = name_hash(bytes_of(root->pCertInfo->Subject));
  if (!hash) return std::nullopt;
  return index.distrust_after(*hash, {root->pbCertEncoded, root->cbCertEncoded});
}

}  // namespace lanbeam::http
