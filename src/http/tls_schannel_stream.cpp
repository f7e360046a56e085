#include "http/tls_schannel_stream.h"

#include <schannel.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "http/tls_error_text_win32.h"
#include "util/wide_text.h"

namespace lanbeam::http {
namespace {

// Received bytes the stream keeps: a handshake flight or one record, and a
// server cannot make it hold more than this.
constexpr std::size_t FIRST_INPUT = 16 * 1024 + 512;
constexpr std::size_t MAX_INPUT = 128 * 1024;

constexpr ULONG CONTEXT_FLAGS = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_MANUAL_CRED_VALIDATION;

HttpError tls_error(std::string message) { return make_error(HttpErrorKind::Tls, std::move(message)); }
HttpError tls_error(SECURITY_STATUS status) { return tls_error(tls_status_text(status)); }

}  // namespace

SchannelStream::SchannelStream(CredHandle* credentials, std::unique_ptr<Stream> inner, std::shared_ptr<const void> keep)
    : credentials_(credentials), inner_(std::move(inner)), keep_(std::move(keep)), input_(FIRST_INPUT) {}

SchannelStream::~SchannelStream() {
  if (has_context_) DeleteSecurityContext(&context_);
}

std::expected<void, HttpError> SchannelStream::handshake(std::string_view server_name, const Deadline& deadline) {
  if (!server_name.empty()) target_ = utf8_to_utf16(server_name);
  if (auto done = negotiate(deadline); !done) return done;
  if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
    return std::unexpected(tls_error("cannot read the record sizes"));
  SecPkgContext_ConnectionInfo info{};
  if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK)
    tls13_ = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
  return {};
}

std::expected<CertificatePtr, HttpError> SchannelStream::server_certificate() {
  PCCERT_CONTEXT leaf = nullptr;
  if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &leaf) != SEC_E_OK || leaf == nullptr)
    return std::unexpected(tls_error("the server sent no certificate"));
  return CertificatePtr(leaf, CertFreeCertificateContext);
}

std::expected<void, HttpError> SchannelStream::write_all(std::string_view data, const Deadline& deadline) {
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

std::expected<std::size_t, HttpError> SchannelStream::read_some(char* buffer, std::size_t size,
                                                                const Deadline& deadline) {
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

bool SchannelStream::idle_usable() { return plain_at_ == plain_.size() && used_ == 0 && inner_->idle_usable(); }

// One InitializeSecurityContextW over the bytes received so far; sends what
// it produced and keeps what it did not consume.
SECURITY_STATUS SchannelStream::initialize(const Deadline& deadline, std::expected<void, HttpError>& sent) {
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

// The handshake (or, in TLS 1.3, a message after it) until Schannel has what
// it needs.
std::expected<void, HttpError> SchannelStream::negotiate(const Deadline& deadline) {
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

// Decrypts the next record in the input; leaves need_more_ set when it is not
// complete yet.
std::expected<void, HttpError> SchannelStream::decrypt(const Deadline& deadline) {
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
    if (buffer.BufferType == SECBUFFER_DATA) plain_.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    if (buffer.BufferType == SECBUFFER_EXTRA) extra = &buffer;
  }
  keep_extra(extra != nullptr ? *extra : SecBuffer{0, SECBUFFER_EMPTY, nullptr});
  // The server's close_notify: the stream ends here.
  if (status == SEC_I_CONTEXT_EXPIRED) closed_ = true;
  if (status != SEC_I_RENEGOTIATE) return {};
  // TLS 1.3 reports its messages after the handshake (session tickets, key
  // updates) this way, for the context to take in; in TLS 1.2 it is a
  // renegotiation, which this client does not take part in.
  if (!tls13_) return std::unexpected(tls_error(status));
  return negotiate(deadline);
}

// Moves the unconsumed tail of the input (an SECBUFFER_EXTRA) to the front.
void SchannelStream::keep_extra(const SecBuffer& extra) {
  const std::size_t count = extra.BufferType == SECBUFFER_EXTRA ? std::min<std::size_t>(extra.cbBuffer, used_) : 0;
  std::memmove(input_.data(), input_.data() + used_ - count, count);
  used_ = count;
  need_more_ = false;
}

// Receives more bytes after those kept; 0 at the end of the stream.
std::expected<std::size_t, HttpError> SchannelStream::fill(const Deadline& deadline) {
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

}  // namespace lanbeam::http
