#pragma once
// The TLS record stream through Schannel: the handshake's messages and the
// records after it, carried over another stream in buffers of ours. That
// keeps TLS independent of what the inner stream is (a socket, a proxy
// tunnel, a fake). What the server's certificate is worth is decided apart
// from it (tls_schannel_chain.h).

#include <windows.h>

#include <wincrypt.h>

#define SECURITY_WIN32
#include <security.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_error.h"
#include "http/socket.h"

namespace lanbeam::http {

using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)>;

class SchannelStream : public Stream {
 public:
  // `keep` keeps the credentials alive as long as the session.
  SchannelStream(CredHandle* credentials, std::unique_ptr<Stream> inner, std::shared_ptr<const void> keep);
  ~SchannelStream() override;
  SchannelStream(const SchannelStream&) = delete;
  SchannelStream& operator=(const SchannelStream&) = delete;

  // The handshake, sending `server_name` as the server name indication
  // (none when it is empty, as for an IP address). The server's certificate
  // is not judged here.
  std::expected<void, HttpError> handshake(std::string_view server_name, const Deadline& deadline);

  // The certificate the server sent, after the handshake.
  std::expected<CertificatePtr, HttpError> server_certificate();

  std::expected<void, HttpError> write_all(std::string_view data, const Deadline& deadline) override;
  std::expected<std::size_t, HttpError> read_some(char* buffer, std::size_t size, const Deadline& deadline) override;
  bool idle_usable() override;

 private:
  SECURITY_STATUS initialize(const Deadline& deadline, std::expected<void, HttpError>& sent);
  std::expected<void, HttpError> negotiate(const Deadline& deadline);
  std::expected<void, HttpError> decrypt(const Deadline& deadline);
  void keep_extra(const SecBuffer& extra);
  std::expected<std::size_t, HttpError> fill(const Deadline& deadline);

  CredHandle* credentials_;
  CtxtHandle context_{};
  bool has_context_ = false;
  bool tls13_ = false;
  std::u16string target_;
  std::unique_ptr<Stream> inner_;
  std::shared_ptr<const void> keep_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> input_;  // received, not yet decrypted: [0, used_)
  std::size_t used_ = 0;
  bool need_more_ = false;  // the input holds no complete record
  std::string plain_;       // decrypted, not yet read: from plain_at_
  std::size_t plain_at_ = 0;
  bool closed_ = false;
  std::vector<char> output_;
};

}  // namespace lanbeam::http
