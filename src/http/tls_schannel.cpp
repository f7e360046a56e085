// TLS through the system's own stack (Schannel, through SSPI) with the
// certificate check done here: the chain must end at one of the program's
// roots, never at one of the machine's.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <wincrypt.h>

#define SECURITY_WIN32
// SCH_CREDENTIALS, the structure newer systems want, is declared only then.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>

#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "http/certificate_host.h"
#include "http/root_certificates.h"
#include "http/tls.h"
#include "http/tls_error_text_win32.h"
#include "http/tls_rules.h"
#include "http/x509_name.h"
#include "util/wide_text.h"

namespace lanbeam::http {
namespace {

std::atomic<std::size_t> contexts_created{0};
std::atomic<std::size_t> roots_decoded{0};

using Bytes = std::span<const unsigned char>;

// The index order of the roots: by subject hash, then by the bytes.
bool index_less(const RootCertificate& a, const RootCertificate& b) {
  if (a.subject_hash != b.subject_hash) return a.subject_hash < b.subject_hash;
  return std::ranges::lexicographical_compare(a.der, b.der);
}

Bytes bytes_of(const CERT_NAME_BLOB& blob) { return {blob.pbData, blob.cbData}; }

// The hash of a Name's comparison form (see name_hash).
std::optional<std::uint32_t> hash_of_form(const std::vector<unsigned char>& form) {
  BYTE sha1[20];
  DWORD size = sizeof sha1;
  if (!CryptHashCertificate(0, CALG_SHA1, 0, form.data(), static_cast<DWORD>(form.size()), sha1, &size) || size != 20)
    return std::nullopt;
  return static_cast<std::uint32_t>(sha1[0] | (sha1[1] << 8) | (sha1[2] << 16) |
                                    (static_cast<std::uint32_t>(sha1[3]) << 24));
}

HttpError tls_error(std::string message) { return make_error(HttpErrorKind::Tls, std::move(message)); }
HttpError tls_error(SECURITY_STATUS status) { return tls_error(tls_status_text(status)); }

// Certificates of one server that the root lookup looks at: the leaf and
// what the server sent with it. More than this is no real chain.
constexpr int MAX_SERVER_CERTIFICATES = 32;

}  // namespace

// The roots as DER, sorted by subject hash, and the memory store that
// receives a root once a server's chain names its subject as an issuer.
struct RootStore::Impl {
  std::span<const RootCertificate> roots;
  // from_pem's certificates: the bytes `roots` points into.
  std::vector<std::vector<unsigned char>> bytes;
  std::vector<RootCertificate> owned;

  std::mutex mutex;
  HCERTSTORE store = nullptr;  // made with the first TLS connection
  std::vector<bool> decoded;   // by index into `roots`

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (store != nullptr) CertCloseStore(store, 0);
  }

  // The store the chain engine takes as its only trusted roots.
  HCERTSTORE verify_store() {
    std::lock_guard lock(mutex);
    if (store == nullptr) {
      store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
      decoded.assign(roots.size(), false);
    }
    return store;
  }

  // Decodes into the store every root whose subject is the issuer of a
  // certificate the server sent: the chain engine finds only what is there.
  void decode_issuers_of(HCERTSTORE server_certificates) {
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
  void decode_subject(Bytes issuer) {
    const auto form = canonical_name(issuer);
    const auto hash = form ? hash_of_form(*form) : std::nullopt;
    if (!hash) return;
    const auto [first, last] = std::ranges::equal_range(roots, *hash, {}, &RootCertificate::subject_hash);
    for (auto at = first; at != last; ++at) {
      const auto index = static_cast<std::size_t>(at - roots.begin());
      if (decoded[index] || canonical_name(at->subject) != form) continue;
      if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, at->der.data(), static_cast<DWORD>(at->der.size()),
                                           CERT_STORE_ADD_USE_EXISTING, nullptr)) {
        decoded[index] = true;
        roots_decoded.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  // The server distrust date of the root a chain ends at.
  std::optional<std::int64_t> distrust_after(PCCERT_CONTEXT root) const {
    const Bytes der(root->pbCertEncoded, root->cbCertEncoded);
    const auto hash = name_hash(bytes_of(root->pCertInfo->Subject));
    if (!hash) return std::nullopt;
    const auto [first, last] = std::ranges::equal_range(roots, *hash, {}, &RootCertificate::subject_hash);
    for (auto at = first; at != last; ++at)
      if (std::ranges::equal(at->der, der)) return at->server_distrust_after;
    return std::nullopt;
  }
};

namespace {

// The credentials handle: what an OpenSSL context is on Linux.
struct Credentials {
  CredHandle handle{};
  SECURITY_STATUS status = SEC_E_INTERNAL_ERROR;  // SEC_E_OK once acquired
};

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
Credentials acquire_credentials() {
  Credentials made;
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = ~TLS12_AND_13;
  SCH_CREDENTIALS current{};
  current.dwVersion = SCH_CREDENTIALS_VERSION;
  current.dwFlags = CREDENTIAL_FLAGS;
  current.cTlsParameters = 1;
  current.pTlsParameters = &parameters;
  made.status = acquire(&current, made.handle);
  if (made.status == SEC_E_OK) return made;
  SCHANNEL_CRED older{};
  older.dwVersion = SCHANNEL_CRED_VERSION;
  older.grbitEnabledProtocols = TLS12_AND_13;
  older.dwFlags = CREDENTIAL_FLAGS;
  made.status = acquire(&older, made.handle);
  return made;
}

}  // namespace

struct TlsConfig::Impl {
  std::shared_ptr<RootStore::Impl> roots;  // null: trusts nothing
  std::once_flag made;
  Credentials credentials;
  ~Impl() {
    if (credentials.status == SEC_E_OK) FreeCredentialsHandle(&credentials.handle);
  }
  const Credentials& get();
};

namespace {

// Received bytes the stream keeps: a handshake flight or one record, and a
// server cannot make it hold more than this.
constexpr std::size_t FIRST_INPUT = 16 * 1024 + 512;
constexpr std::size_t MAX_INPUT = 128 * 1024;

constexpr ULONG CONTEXT_FLAGS = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_MANUAL_CRED_VALIDATION;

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
  if (!CertCreateCertificateChainEngine(&config, &engine))
    return std::unexpected(tls_error(static_cast<SECURITY_STATUS>(HRESULT_FROM_WIN32(GetLastError()))));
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
  if (!built) return std::unexpected(tls_error(static_cast<SECURITY_STATUS>(HRESULT_FROM_WIN32(build_error))));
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
    return std::unexpected(tls_error(static_cast<SECURITY_STATUS>(HRESULT_FROM_WIN32(GetLastError()))));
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

// TLS over another stream: Schannel turns records into bytes and back in
// buffers of ours, this class carries them. That keeps TLS independent of
// what the inner stream is (a socket, a proxy tunnel, a fake).
class TlsStream : public Stream {
 public:
  // `config` keeps the credentials alive as long as the session.
  TlsStream(CredHandle* credentials, std::shared_ptr<RootStore::Impl> roots, std::unique_ptr<Stream> inner,
            std::shared_ptr<const void> config)
      : credentials_(credentials),
        roots_(std::move(roots)),
        inner_(std::move(inner)),
        config_(std::move(config)),
        input_(FIRST_INPUT) {}
  ~TlsStream() override {
    if (has_context_) DeleteSecurityContext(&context_);
  }
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  std::expected<void, HttpError> handshake(std::string_view host, const Deadline& deadline) {
    // Server name indication for a domain; an address is sent no name.
    if (!is_ip_host(host)) target_ = utf8_to_utf16(server_name(host));
    if (auto done = negotiate(deadline); !done) return done;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
      return std::unexpected(tls_error("cannot read the record sizes"));
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK)
      tls13_ = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
    return verify(host);
  }

  std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) override {
    while (!data.empty()) {
      const std::size_t size = std::min<std::size_t>(data.size(), sizes_.cbMaximumMessage);
      output_.resize(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
      char* header = output_.data();
      std::memcpy(header + sizes_.cbHeader, data.data(), size);
      std::array<SecBuffer, 4> buffers{{
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
          {static_cast<ULONG>(size), SECBUFFER_DATA, header + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, header + sizes_.cbHeader + size},
          {0, SECBUFFER_EMPTY, nullptr},
      }};
      SecBufferDesc description{SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data()};
      if (const SECURITY_STATUS status = EncryptMessage(&context_, 0, &description, 0); status != SEC_E_OK)
        return std::unexpected(tls_error(status));
      const std::size_t record = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
      if (auto sent = inner_->write_all({header, record}, deadline); !sent) return sent;
      data.remove_prefix(size);
    }
    return {};
  }

  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) override {
    for (;;) {
      if (plain_at_ < plain_.size()) {
        const std::size_t count = std::min(size, plain_.size() - plain_at_);
        std::memcpy(buffer, plain_.data() + plain_at_, count);
        plain_at_ += count;
        return count;
      }
      if (closed_) return 0;
      if (used_ > 0 && !need_more_) {
        if (auto step = decrypt(deadline); !step) return std::unexpected(step.error());
        continue;
      }
      auto filled = fill(deadline);
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) return 0;
    }
  }

  bool idle_usable() override { return plain_at_ == plain_.size() && used_ == 0 && inner_->idle_usable(); }

 private:
  // One InitializeSecurityContextW over the bytes received so far; sends
  // what it produced and keeps what it did not consume.
  SECURITY_STATUS initialize(const Deadline& deadline, std::expected<void, HttpError>& sent) {
    std::array<SecBuffer, 2> in{
        {{static_cast<ULONG>(used_), SECBUFFER_TOKEN, input_.data()}, {0, SECBUFFER_EMPTY, nullptr}}};
    SecBufferDesc in_description{SECBUFFER_VERSION, static_cast<ULONG>(in.size()), in.data()};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_description{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    auto* target = target_.empty() ? nullptr : reinterpret_cast<wchar_t*>(target_.data());
    const SECURITY_STATUS status = InitializeSecurityContextW(
        credentials_, has_context_ ? &context_ : nullptr, target, CONTEXT_FLAGS, 0, 0,
        has_context_ ? &in_description : nullptr, 0, &context_, &out_description, &attributes, nullptr);
    if (!has_context_ && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) has_context_ = true;
    if (out.pvBuffer != nullptr) {
      // On a failure this is an alert to the server: sent as a courtesy.
      if (out.cbBuffer > 0) sent = inner_->write_all({static_cast<const char*>(out.pvBuffer), out.cbBuffer}, deadline);
      FreeContextBuffer(out.pvBuffer);
    }
    if (status != SEC_E_INCOMPLETE_MESSAGE) keep_extra(in[1]);
    return status;
  }

  // The handshake (or, in TLS 1.3, a message after it) until Schannel has
  // what it needs.
  std::expected<void, HttpError> negotiate(const Deadline& deadline) {
    bool asked_for_certificate = false;
    for (;;) {
      std::expected<void, HttpError> sent;
      const std::size_t offered = used_;
      const SECURITY_STATUS status = initialize(deadline, sent);
      // After a failure the Schannel error says more than a failed alert.
      if (!sent && !FAILED(status)) return sent;
      bool read_more = false;
      switch (status) {
        case SEC_E_OK:
          return {};
        case SEC_I_CONTINUE_NEEDED:
          // Another call for what is left, unless it took nothing of it.
          read_more = used_ == 0 || used_ == offered;
          break;
        case SEC_E_INCOMPLETE_MESSAGE:
          read_more = true;
          break;
        case SEC_I_INCOMPLETE_CREDENTIALS:
          // The server asked for a client certificate: go on without one, once.
          if (asked_for_certificate) return std::unexpected(tls_error(status));
          asked_for_certificate = true;
          break;
        default:
          return std::unexpected(tls_error(status));
      }
      if (!read_more) continue;
      auto filled = fill(deadline);
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) return std::unexpected(tls_error("unexpected eof while reading"));
    }
  }

  std::expected<void, HttpError> verify(std::string_view host) {
    PCCERT_CONTEXT leaf = nullptr;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &leaf) != SEC_E_OK || leaf == nullptr)
      return std::unexpected(tls_error("the server sent no certificate"));
    const std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> owned(leaf,
                                                                                           CertFreeCertificateContext);
    RootStore::Impl* roots = roots_.get();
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

  // Decrypts the next record in the input; leaves need_more_ set when it is
  // not complete yet.
  std::expected<void, HttpError> decrypt(const Deadline& deadline) {
    std::array<SecBuffer, 4> buffers{{{static_cast<ULONG>(used_), SECBUFFER_DATA, input_.data()},
                                      {0, SECBUFFER_EMPTY, nullptr},
                                      {0, SECBUFFER_EMPTY, nullptr},
                                      {0, SECBUFFER_EMPTY, nullptr}}};
    SecBufferDesc description{SECBUFFER_VERSION, static_cast<ULONG>(buffers.size()), buffers.data()};
    const SECURITY_STATUS status = DecryptMessage(&context_, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      need_more_ = true;
      return {};
    }
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE)
      return std::unexpected(tls_error(status));
    plain_.clear();
    plain_at_ = 0;
    const SecBuffer* extra = nullptr;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA)
        plain_.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      if (buffer.BufferType == SECBUFFER_EXTRA) extra = &buffer;
    }
    keep_extra(extra != nullptr ? *extra : SecBuffer{0, SECBUFFER_EMPTY, nullptr});
    // The server's close_notify: the stream ends here.
    if (status == SEC_I_CONTEXT_EXPIRED) closed_ = true;
    if (status != SEC_I_RENEGOTIATE) return {};
    // TLS 1.3 reports its messages after the handshake (session tickets,
    // key updates) this way, for the context to take in; in TLS 1.2 it is
    // a renegotiation, which this client does not take part in.
    if (!tls13_) return std::unexpected(tls_error(status));
    return negotiate(deadline);
  }

  // Moves the unconsumed tail of the input (an SECBUFFER_EXTRA) to the front.
  void keep_extra(const SecBuffer& extra) {
    const std::size_t count = extra.BufferType == SECBUFFER_EXTRA ? std::min<std::size_t>(extra.cbBuffer, used_) : 0;
    std::memmove(input_.data(), input_.data() + used_ - count, count);
    used_ = count;
    need_more_ = false;
  }

  // Receives more bytes after those kept; 0 at the end of the stream.
  std::expected<std::size_t, HttpError> fill(const Deadline& deadline) {
    if (used_ == input_.size()) {
      if (input_.size() >= MAX_INPUT) return std::unexpected(tls_error("record too long"));
      input_.resize(std::min(input_.size() * 2, MAX_INPUT));
    }
    auto got = inner_->read_some(input_.data() + used_, input_.size() - used_, deadline);
    if (got) {
      used_ += *got;
      need_more_ = false;
    }
    return got;
  }

  CredHandle* credentials_;
  std::shared_ptr<RootStore::Impl> roots_;  // null: trusts nothing
  CtxtHandle context_{};
  bool has_context_ = false;
  bool tls13_ = false;
  std::u16string target_;
  std::unique_ptr<Stream> inner_;
  std::shared_ptr<const void> config_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> input_;  // received, not yet decrypted: [0, used_)
  std::size_t used_ = 0;
  bool need_more_ = false;  // the input holds no complete record
  std::string plain_;       // decrypted, not yet read: from plain_at_
  std::size_t plain_at_ = 0;
  bool closed_ = false;
  std::vector<char> output_;
};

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

RootStore RootStore::built_in() {
  RootStore store;
  store.impl_ = std::make_shared<Impl>();
  store.impl_->roots = built_in_roots();
  return store;
}

std::expected<RootStore, std::string> RootStore::from_pem(std::string_view pem,
                                                          std::optional<std::int64_t> server_distrust_after) {
  auto impl = std::make_shared<Impl>();
  for (auto& der : pem_certificates(pem)) {
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (cert == nullptr) continue;
    const Bytes subject = bytes_of(cert->pCertInfo->Subject);
    const Bytes kept_subject = impl->bytes.emplace_back(subject.begin(), subject.end());
    const Bytes kept_der = impl->bytes.emplace_back(std::move(der));
    impl->owned.push_back({kept_der, kept_subject, name_hash(subject).value_or(0), server_distrust_after});
    CertFreeCertificateContext(cert);
  }
  if (impl->owned.empty()) return std::unexpected("no certificate in the root bundle");
  std::ranges::sort(impl->owned, index_less);
  impl->roots = impl->owned;
  RootStore store;
  store.impl_ = std::move(impl);
  return store;
}

std::size_t RootStore::size() const { return impl_ ? impl_->roots.size() : 0; }

std::optional<std::uint32_t> name_hash(std::span<const unsigned char> name) {
  const auto form = canonical_name(name);
  return form ? hash_of_form(*form) : std::nullopt;
}

TlsConfig::TlsConfig(const RootStore& roots) : impl_(std::make_shared<Impl>()) { impl_->roots = roots.impl_; }

const Credentials& TlsConfig::Impl::get() {
  std::call_once(made, [this] {
    credentials = acquire_credentials();
    if (credentials.status == SEC_E_OK) contexts_created.fetch_add(1, std::memory_order_relaxed);
  });
  return credentials;
}

std::expected<std::unique_ptr<Stream>, HttpError> TlsConfig::connect(std::unique_ptr<Stream> inner,
                                                                     std::string_view host,
                                                                     const Deadline& deadline) const {
  const Credentials& credentials = impl_->get();
  if (credentials.status != SEC_E_OK) return std::unexpected(tls_error(credentials.status));
  auto stream = std::make_unique<TlsStream>(&impl_->credentials.handle, impl_->roots, std::move(inner), impl_);
  if (auto done = stream->handshake(host, deadline); !done) return std::unexpected(done.error());
  return stream;
}

TlsCounts tls_counts() {
  return {contexts_created.load(std::memory_order_relaxed), roots_decoded.load(std::memory_order_relaxed)};
}

}  // namespace lanbeam::http
