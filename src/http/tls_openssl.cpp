#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "http/certificate_host.h"
#include "http/root_index.h"
#include "http/tls.h"
#include "http/tls_rules.h"
#include "util/fatal.h"

namespace lanbeam::http {
namespace {

std::optional<std::uint32_t> hash_of(const X509_NAME* name) {
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (ok != 1) return std::nullopt;
  return static_cast<std::uint32_t>(hash);
}

X509_LOOKUP_METHOD* root_lookup_method();

}  // namespace

// The index of the roots, and the OpenSSL store that receives each root once
// a verification has asked for its subject.
struct RootStore::Impl {
  explicit Impl(std::span<const RootCertificate> sorted) : index(sorted) {}
  Impl(std::vector<ParsedRoot> parsed, std::optional<std::int64_t> distrust_after)
      : index(std::move(parsed), distrust_after) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  RootIndex index;
  std::mutex mutex;
  X509_STORE* store = nullptr;      // made with the first TLS context
  std::vector<X509*> certificates;  // the decoded roots by index position; null until decoded

  ~Impl() {
    X509_STORE_free(store);
    for (X509* cert : certificates) X509_free(cert);
  }

  // The store to verify against; it looks roots up here by subject. Null
  // when the library cannot make it.
  X509_STORE* verify_store() {
    std::lock_guard lock(mutex);
    if (store == nullptr) {
      X509_LOOKUP_METHOD* method = root_lookup_method();
      X509_STORE* made = method != nullptr ? X509_STORE_new() : nullptr;
      X509_LOOKUP* lookup = made != nullptr ? X509_STORE_add_lookup(made, method) : nullptr;
      if (lookup == nullptr) {
        X509_STORE_free(made);
        return nullptr;
      }
      X509_LOOKUP_set_method_data(lookup, this);
      store = made;
      certificates.assign(index.size(), nullptr);
    }
    return store;
  }

  // Decodes every root whose subject hashes as `name` does and adds it to
  // the store; returns the first whose subject is that name, or null. Names
  // are the same when the library's own comparison says so, the one its
  // cache of decoded roots answers by: a lookup finds what the cache would.
  X509* decode_subject(const X509_NAME* name) {
    const auto hash = hash_of(name);
    if (!hash) return nullptr;
    std::lock_guard lock(mutex);
    const auto [first, last] = index.with_hash(*hash);
    X509* found = nullptr;
    for (std::size_t at = first; at < last; ++at) {
      if (!index.decoded(at)) {
        const std::span<const unsigned char> bytes = index.roots()[at].der;
        const unsigned char* der = bytes.data();
        X509* cert = d2i_X509(nullptr, &der, static_cast<long>(bytes.size()));
        if (cert == nullptr) continue;
        certificates[at] = cert;
        index.mark_decoded(at);
        X509_STORE_add_cert(store, cert);
      }
      X509* cert = certificates[at];
      if (found == nullptr && X509_NAME_cmp(X509_get_subject_name(cert), name) == 0) found = cert;
    }
    return found;
  }

  // The server distrust date of a root this store decoded.
  std::optional<std::int64_t> distrust_after(const X509* root) {
    if (root == nullptr) return std::nullopt;
    std::lock_guard lock(mutex);
    const auto at = std::ranges::find(certificates, root);
    if (at == certificates.end()) return std::nullopt;
    return index.roots()[static_cast<std::size_t>(at - certificates.begin())].server_distrust_after;
  }
};

namespace {

// The sessions a client's handshakes may resume, by origin. A few origins
// at most are ever in use (the update server, a redirect's target, the
// proxy), so a cycle that is redirected somewhere new each time cannot make
// it grow: beyond the limit, the session that expires first goes.
class SessionCache {
 public:
  SessionCache() = default;
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;
  ~SessionCache() {
    for (auto& [origin, kept] : sessions_) SSL_SESSION_free(kept.session);
  }

  // Sets the session kept for `origin` on `ssl`, unless it has expired or
  // can no longer be resumed (it is dropped then); whether one was set.
  bool offer(SSL* ssl, std::string_view origin, SteadyTime now) {
    std::lock_guard lock(mutex_);
    const auto at = sessions_.find(origin);
    if (at == sessions_.end()) return false;
    if (at->second.expires <= now || SSL_SESSION_is_resumable(at->second.session) != 1) {
      SSL_SESSION_free(at->second.session);
      sessions_.erase(at);
      return false;
    }
    return SSL_set_session(ssl, at->second.session) == 1;
  }

  // Keeps `session` (the caller's reference) for `origin`, in place of the
  // one before it.
  void keep(std::string_view origin, SSL_SESSION* session, SteadyTime now) {
    // A TLS 1.2 session's own timeout is the client's default; the lifetime
    // the server gave its ticket is the one that counts when it is shorter.
    long lifetime = std::max<long>(SSL_SESSION_get_timeout(session), 0);
    if (const unsigned long hint = SSL_SESSION_get_ticket_lifetime_hint(session); hint > 0)
      lifetime = std::min(lifetime, static_cast<long>(std::min<unsigned long>(hint, LONG_MAX)));
    const SteadyTime expires = now + std::chrono::seconds(lifetime);
    std::lock_guard lock(mutex_);
    if (const auto at = sessions_.find(origin); at != sessions_.end()) {
      SSL_SESSION_free(at->second.session);
      at->second = {session, expires};
      return;
    }
    if (sessions_.size() >= MAX_ORIGINS) {
      const auto first = std::ranges::min_element(sessions_, {}, [](const auto& kept) { return kept.second.expires; });
      SSL_SESSION_free(first->second.session);
      sessions_.erase(first);
    }
    sessions_.emplace(std::string(origin), Kept{session, expires});
  }

  void forget(std::string_view origin) {
    std::lock_guard lock(mutex_);
    if (const auto at = sessions_.find(origin); at != sessions_.end()) {
      SSL_SESSION_free(at->second.session);
      sessions_.erase(at);
    }
  }

 private:
  static constexpr std::size_t MAX_ORIGINS = 8;
  struct Kept {
    SSL_SESSION* session;
    SteadyTime expires;
  };
  std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> sessions_;
};

}  // namespace

struct TlsConfig::Impl {
  std::shared_ptr<RootStore::Impl> roots;  // null: trusts nothing
  std::shared_ptr<SessionCache> sessions = std::make_shared<SessionCache>();
  std::mutex mutex;
  SSL_CTX* context = nullptr;
  ~Impl() { SSL_CTX_free(context); }
  // The context, made by the first connection that gets it; a failure is
  // that connection's, and the next one tries again.
  std::expected<SSL_CTX*, HttpError> get();
};

namespace {

constexpr std::size_t CHUNK = 16 * 1024;

// The message of the failure OpenSSL just reported: its reason text, and for
// a failed certificate check the verifier's own reason after a colon (ours
// when our own check refused the chain).
HttpError tls_failure(SSL* ssl, const std::string& own_verify_reason) {
  const unsigned long code = ERR_peek_last_error();
  std::string message =
      code != 0 && ERR_reason_error_string(code) != nullptr ? ERR_reason_error_string(code) : "handshake failed";
  const long verify = SSL_get_verify_result(ssl);
  if (verify == X509_V_ERR_APPLICATION_VERIFICATION && !own_verify_reason.empty())
    message += ": " + own_verify_reason;
  else if (verify != X509_V_OK)
    message += std::string(": ") + X509_verify_cert_error_string(verify);
  ERR_clear_error();
  return make_error(HttpErrorKind::Tls, std::move(message));
}

// TLS over another stream through a pair of memory BIOs: OpenSSL encrypts
// into `out_`, this class carries the bytes both ways. That keeps TLS
// independent of what the inner stream is (a socket, a proxy tunnel, a fake).
class TlsStream : public Stream {
 public:
  // `config` keeps the context and its roots alive as long as the session;
  // sessions the server gives are kept in `sessions` under `origin`.
  TlsStream(SSL* ssl, std::unique_ptr<Stream> inner, std::shared_ptr<const void> config,
            std::shared_ptr<SessionCache> sessions, std::string_view origin, const Clock* clock)
      : ssl_(ssl),
        inner_(std::move(inner)),
        config_(std::move(config)),
        sessions_(std::move(sessions)),
        origin_(origin),
        clock_(clock) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (in_ == nullptr || out_ == nullptr) fatal_stop("out of memory for TLS buffers");
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_connect_state(ssl_);
    SSL_set_app_data(ssl_, this);
  }
  ~TlsStream() override {
    // Closing says close_notify, if the socket takes it at once (closing
    // never waits): a server that ends a connection cut without one drops
    // its session, and one that resumes by session ID cannot resume it then.
    if (established_ && SSL_shutdown(ssl_) >= 0) (void)flush(Deadline{steady_clock().now(), &steady_clock()});
    // The library, too, takes a connection freed before its close_notify
    // for a cut one and makes its session unresumable; ours are closed when
    // the client is done with them, which cuts nothing. A session that a
    // fatal alert spoiled stays spoiled.
    SSL_set_shutdown(ssl_, SSL_get_shutdown(ssl_) | SSL_SENT_SHUTDOWN);
    SSL_free(ssl_);
    SSL_SESSION_free(pending_);
  }
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Why our own chain check refused the server, for the error text.
  void refuse_chain(std::string reason) { verify_reason_ = std::move(reason); }

  // The domain the certificate must name; empty for an IP-address host.
  void check_name(std::string_view name) { name_ = name; }
  const std::string& name() const { return name_; }
  // The library's check of signatures and validity, which the name check
  // goes ahead of.
  X509_STORE_CTX_verify_fn signatures = nullptr;

  // Offers the session kept for this stream's origin; whether there was one.
  bool offer_session() { return sessions_->offer(ssl_, origin_, clock_->now()); }

  // A session the server gave (the caller's reference). One that arrives
  // during the handshake (TLS 1.2) waits for its end, so a handshake that
  // fails keeps nothing; after it (TLS 1.3 tickets) it is kept at once.
  void session_arrived(SSL_SESSION* session) {
    if (established_) {
      sessions_->keep(origin_, session, clock_->now());
      return;
    }
    SSL_SESSION_free(pending_);
    pending_ = session;
  }

  // The handshake passed every check: the session it made is kept, and an
  // offered one the server did not resume is dropped.
  void established(bool offered) {
    established_ = true;
    if (pending_ != nullptr) {
      sessions_->keep(origin_, std::exchange(pending_, nullptr), clock_->now());
    } else if (offered && SSL_session_reused(ssl_) != 1) {
      sessions_->forget(origin_);
    }
  }

  // The handshake failed: a session offered for it is not offered again.
  void failed() { sessions_->forget(origin_); }

  std::expected<void, HttpError> handshake(const Deadline& deadline) {
    ERR_clear_error();
    for (;;) {
      const int result = SSL_do_handshake(ssl_);
      if (auto sent = flush(deadline); !sent) return sent;
      if (result == 1) return {};
      if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) return std::unexpected(tls_failure(ssl_, verify_reason_));
      auto filled = fill(deadline);
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) return std::unexpected(make_error(HttpErrorKind::Tls, "unexpected eof while reading"));
    }
  }

  std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) override {
    ERR_clear_error();
    while (!data.empty()) {
      const int size = static_cast<int>(std::min(data.size(), CHUNK));
      const int written = SSL_write(ssl_, data.data(), size);
      if (written <= 0) return std::unexpected(tls_failure(ssl_, verify_reason_));
      data.remove_prefix(static_cast<std::size_t>(written));
      if (auto sent = flush(deadline); !sent) return sent;
    }
    return {};
  }

  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) override {
    ERR_clear_error();
    for (;;) {
      const int got = SSL_read(ssl_, buffer, static_cast<int>(std::min(size, CHUNK)));
      // Reading may produce bytes to send (key updates, alerts).
      if (auto sent = flush(deadline); !sent) return std::unexpected(sent.error());
      if (got > 0) return static_cast<std::size_t>(got);
      const int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error != SSL_ERROR_WANT_READ) return std::unexpected(tls_failure(ssl_, verify_reason_));
      auto filled = fill(deadline);
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) return 0;
    }
  }

  bool idle_usable() override { return SSL_pending(ssl_) == 0 && BIO_ctrl_pending(in_) == 0 && inner_->idle_usable(); }

 private:
  // Sends what OpenSSL has written into the outgoing buffer.
  std::expected<void, HttpError> flush(const Deadline& deadline) {
    std::array<char, CHUNK> chunk;
    while (BIO_ctrl_pending(out_) > 0) {
      const int size = BIO_read(out_, chunk.data(), static_cast<int>(chunk.size()));
      if (size <= 0) break;
      if (auto sent = inner_->write_all({chunk.data(), static_cast<std::size_t>(size)}, deadline); !sent) return sent;
    }
    return {};
  }

  // Moves the next bytes from the inner stream to OpenSSL; 0 at its end.
  std::expected<std::size_t, HttpError> fill(const Deadline& deadline) {
    std::array<char, CHUNK> chunk;
    auto got = inner_->read_some(chunk.data(), chunk.size(), deadline);
    if (got && *got > 0) BIO_write(in_, chunk.data(), static_cast<int>(*got));
    return got;
  }

  SSL* ssl_;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  std::unique_ptr<Stream> inner_;
  std::shared_ptr<const void> config_;
  std::shared_ptr<SessionCache> sessions_;
  std::string origin_;
  const Clock* clock_;
  SSL_SESSION* pending_ = nullptr;  // from the handshake, until it passed
  bool established_ = false;
  std::string verify_reason_;
  std::string name_;
};

// The library's report of a new session on the client's side: it hands us a
// reference, which the stream keeps (1) or gives back (0).
int session_arrived(SSL* ssl, SSL_SESSION* session) {
  auto* stream = static_cast<TlsStream*>(SSL_get_app_data(ssl));
  if (stream == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  stream->session_arrived(session);
  return 1;
}

// The store's lookup: OpenSSL asks for a subject it has not seen yet (an
// issuer while it builds a chain), we decode the roots with that subject.
int find_root(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  auto* roots = static_cast<RootStore::Impl*>(X509_LOOKUP_get_method_data(lookup));
  if (type != X509_LU_X509 || roots == nullptr) return 0;
  X509* found = roots->decode_subject(name);
  if (found == nullptr || X509_OBJECT_set1_X509(ret, found) != 1) return 0;
  // The caller takes a reference of its own on top of the one set1 took.
  X509_free(found);
  return 1;
}

X509_LOOKUP_METHOD* root_lookup_method() {
  // Made once and kept: every store made from it refers to it until the end.
  // Null when the library could not make it: no store can be made then.
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("lanbeam roots by subject");
    if (made != nullptr && X509_LOOKUP_meth_set_get_by_subject(made, find_root) != 1) {
      X509_LOOKUP_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

TlsStream* stream_of(X509_STORE_CTX* context) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  return ssl != nullptr ? static_cast<TlsStream*>(SSL_get_app_data(ssl)) : nullptr;
}

// The value of the certificate's subjectAltName extension; empty if none.
DerBytes alt_names_of(const X509* cert) {
  const int at = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
  if (at < 0) return {};
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, at));
  return {ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value))};
}

// The library checks a chain in steps: it builds it, checks extensions and
// an IP host's address, then signatures and validity through a function a
// caller may replace. The domain is checked here, ahead of that last step,
// where the library checked names itself: a certificate for another name
// reads "hostname mismatch" even when it has expired too.
int check_name_then_signatures(X509_STORE_CTX* context) {
  TlsStream* stream = stream_of(context);
  if (stream == nullptr || stream->signatures == nullptr) return 0;
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (!stream->name().empty() && !certificate_names_host(alt_names_of(leaf), stream->name())) {
    X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
    X509_STORE_CTX_set_error_depth(context, 0);
    X509_STORE_CTX_set_current_cert(context, leaf);
    if (X509_STORE_CTX_get_verify_cb(context)(0, context) == 0) return 0;
  }
  return stream->signatures(context);
}

// OpenSSL's verification with our name check in it, then the distrust date
// of the root the chain ends at: a leaf whose notBefore is later than it is
// refused.
int verify_chain(X509_STORE_CTX* context, void* arg) {
  if (TlsStream* stream = stream_of(context)) {
    stream->signatures = X509_STORE_CTX_get_verify(context);
    X509_STORE_CTX_set_verify(context, check_name_then_signatures);
  }
  if (X509_verify_cert(context) != 1) return 0;
  auto* roots = static_cast<RootStore::Impl*>(arg);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
  if (roots == nullptr || chain == nullptr || sk_X509_num(chain) == 0) return 1;
  const auto after = roots->distrust_after(sk_X509_value(chain, sk_X509_num(chain) - 1));
  if (!after) return 1;
  std::time_t limit = static_cast<std::time_t>(*after);
  // -1: the leaf was issued at or before the date. 0 (an unreadable time) refuses too.
  if (X509_cmp_time(X509_get0_notBefore(sk_X509_value(chain, 0)), &limit) == -1) return 1;
  if (TlsStream* stream = stream_of(context)) stream->refuse_chain(distrust_reason(*after));
  X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

RootStore RootStore::built_in() {
  RootStore store;
  store.impl_ = std::make_shared<Impl>(built_in_roots());
  return store;
}

std::expected<RootStore, HttpError> RootStore::from_pem(std::string_view pem,
                                                        std::optional<std::int64_t> server_distrust_after) {
  std::vector<ParsedRoot> parsed;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) fatal_stop("out of memory for the root store");
  const auto encoded = [](auto encode, const auto* object) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(encode(object, nullptr), 0)));
    unsigned char* out = bytes.data();
    encode(object, &out);
    return bytes;
  };
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    const X509_NAME* subject = X509_get_subject_name(cert);
    parsed.push_back({encoded(i2d_X509, cert), encoded(i2d_X509_NAME, subject), hash_of(subject).value_or(0)});
    X509_free(cert);
  }
  BIO_free(bio);
  // The reader ends with a "no start line" error at the end of the text.
  ERR_clear_error();
  if (parsed.empty()) return std::unexpected(make_error(HttpErrorKind::Tls, "no certificate in the root bundle"));
  RootStore store;
  store.impl_ = std::make_shared<Impl>(std::move(parsed), server_distrust_after);
  return store;
}

std::size_t RootStore::size() const { return impl_ ? impl_->index.size() : 0; }

std::optional<std::uint32_t> name_hash(std::span<const unsigned char> name) {
  const unsigned char* der = name.data();
  X509_NAME* decoded = d2i_X509_NAME(nullptr, &der, static_cast<long>(name.size()));
  if (decoded == nullptr) {
    ERR_clear_error();
    return std::nullopt;
  }
  const auto hash = der == name.data() + name.size() ? hash_of(decoded) : std::nullopt;
  X509_NAME_free(decoded);
  return hash;
}

TlsConfig::TlsConfig(const RootStore& roots) : impl_(std::make_shared<Impl>()) { impl_->roots = roots.impl_; }

std::expected<SSL_CTX*, HttpError> TlsConfig::Impl::get() {
  std::lock_guard lock(mutex);
  if (context != nullptr) return context;
  SSL_CTX* made = tls_contexts_fail() ? nullptr : SSL_CTX_new(TLS_client_method());
  // An empty store (a test's) trusts nothing; the OS store is never loaded.
  X509_STORE* store = made == nullptr ? nullptr : roots ? roots->verify_store() : X509_STORE_new();
  if (store == nullptr) {
    SSL_CTX_free(made);
    ERR_clear_error();
    return std::unexpected(make_error(HttpErrorKind::Tls, "cannot create the TLS context"));
  }
  SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(made, TLS1_3_VERSION);
  SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(made, verify_chain, roots.get());
  SSL_CTX_set1_cert_store(made, store);
  if (!roots) X509_STORE_free(store);
  // The library reports each new session; the streams keep them by origin,
  // where its own cache would key them by the server's address alone.
  SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(made, session_arrived);
  context = made;
  count_tls_context();
  return context;
}

std::expected<std::unique_ptr<Stream>, HttpError> TlsConfig::connect(std::unique_ptr<Stream> inner,
                                                                     std::string_view host, std::string_view origin,
                                                                     const Deadline& deadline) const {
  const auto context = impl_->get();
  if (!context) return std::unexpected(context.error());
  SSL* ssl = SSL_new(*context);
  if (ssl == nullptr) return std::unexpected(make_error(HttpErrorKind::Tls, "cannot create a TLS session"));
  auto stream = std::make_unique<TlsStream>(ssl, std::move(inner), impl_, impl_->sessions, origin, deadline.clock);
  if (is_ip_host(host)) {
    std::string ip(host.starts_with('[') ? host.substr(1, host.size() - 2) : host);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.c_str());
  } else {
    // The library's own name check is left unused: ours (in the chain
    // check) is the one both TLS layers share.
    const std::string name(server_name(host));
    SSL_set_tlsext_host_name(ssl, name.c_str());
    stream->check_name(name);
  }
  const bool offered = stream->offer_session();
  if (auto done = stream->handshake(deadline); !done) {
    stream->failed();
    return std::unexpected(done.error());
  }
  stream->established(offered);
  return stream;
}

}  // namespace lanbeam::http
