#pragma once
// TLS client connections over any byte stream. The TLS library stays behind
// this header.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_error.h"
#include "http/socket.h"

namespace lanbeam::http {

// A set of trusted root certificates kept as DER and decoded one at a time,
// when a verification first needs a root with that subject; a decoded root
// stays decoded for the life of the store. Copies share one store.
class RootStore {
 public:
  // An empty store: it trusts no server.
  RootStore() = default;
  // The roots built into the program; decodes nothing.
  static RootStore built_in();
  // Every certificate in PEM text, each with the given server distrust date
  // (seconds since 1970 UTC); fails when none parses.
  static std::expected<RootStore, HttpError> from_pem(std::string_view pem,
                                                      std::optional<std::int64_t> server_distrust_after = {});
  // The number of certificates in the store.
  std::size_t size() const;

  struct Impl;  // the TLS library's side

 private:
  friend class TlsConfig;
  std::shared_ptr<Impl> impl_;
};

// The TLS client settings (TLS 1.2 and 1.3, the given roots, no client
// certificate), prepared at the first connection and reused for every one
// after it, and the sessions its handshakes may resume.
//
// A session is kept per origin, the peer it was made with: the latest one
// each origin gave after a handshake that passed every check, until it
// expires (by the deadline's clock) or a handshake that offered it fails or
// is not resumed. Resuming one saves the key exchange and the chain check
// of a full handshake, which is most of what a cycle after a pause costs;
// the certificate was checked when the session was made.
class TlsConfig {
 public:
  explicit TlsConfig(const RootStore& roots);

  // Runs a handshake over `inner` for `host` (a domain, or an IP address with
  // IPv6 in brackets): server name indication for a domain, chain to a root
  // of the store and a name or IP match, and the leaf issued no later than
  // the root's server distrust date. `origin` names the peer the stream
  // reaches (scheme, host, port and the proxy path); only a session made
  // under the same origin is offered. Failures read "tls: <message>" (or
  // "io: ..." / "timeout: global" from the stream below).
  std::expected<std::unique_ptr<Stream>, HttpError> connect(std::unique_ptr<Stream> inner, std::string_view host,
                                                            std::string_view origin, const Deadline& deadline) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// What the TLS layer has set up in this process so far: a plain-HTTP
// process creates no TLS context and decodes no root.
struct TlsCounts {
  std::size_t contexts = 0;       // TLS contexts created
  std::size_t roots_decoded = 0;  // root certificates decoded from DER
  friend bool operator==(const TlsCounts&, const TlsCounts&) = default;
};
TlsCounts tls_counts();

}  // namespace lanbeam::http
