#pragma once
// The Schannel layer's root store: the index of the roots, and the memory
// certificate store that receives a root once a server's chain names its
// subject as an issuer. The chain engine takes that store as its only
// trusted roots, never the machine's.

#include <windows.h>

#include <wincrypt.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "http/root_index.h"
#include "http/tls.h"

namespace lanbeam::http {

inline std::span<const unsigned char> bytes_of(const CRYPT_INTEGER_BLOB& blob) { return {blob.pbData, blob.cbData}; }

// The hash of a Name's comparison form (see name_hash).
std::optional<std::uint32_t> hash_of_form(const std::vector<unsigned char>& form);

struct RootStore::Impl {
  explicit Impl(std::span<const RootCertificate> sorted) : index(sorted) {}
  Impl(std::vector<ParsedRoot> parsed, std::optional<std::int64_t> distrust_after)
      : index(std::move(parsed), distrust_after) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  // The store the chain engine takes as its only trusted roots; made with
  // the first verification, null when the system cannot make it.
  HCERTSTORE verify_store();

  // Decodes into the store every root whose subject is the issuer of a
  // certificate the server sent: the chain engine finds only what is there.
  void decode_issuers_of(HCERTSTORE server_certificates);

  // The server distrust date of the root a chain ends at.
  std::optional<std::int64_t> distrust_after(PCCERT_CONTEXT root) const;

  RootIndex index;  // read and marked under `mutex`
  std::mutex mutex;
  HCERTSTORE store = nullptr;

 private:
  void decode_subject(std::span<const unsigned char> issuer);
};

}  // namespace lanbeam::http
