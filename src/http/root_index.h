#pragma once
// A root store's index, whatever TLS library decodes its roots: the roots
// sorted by subject hash, which of them the TLS layer has put into its own
// store so far, and the counts tls_counts() reports. Each TLS layer keeps
// only its library's objects beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "http/root_certificates.h"

namespace lanbeam::http {

// A root read from PEM text: its bytes, its subject Name as DER and the
// name_hash of that subject, as the TLS layer computed it.
struct ParsedRoot {
  std::vector<unsigned char> der;
  std::vector<unsigned char> subject;
  std::uint32_t subject_hash = 0;
};

// Not thread-safe: the TLS layer reads and marks it under the lock that
// guards its own store.
class RootIndex {
 public:
  // Roots already in index order (the built-in ones); the index does not own them.
  explicit RootIndex(std::span<const RootCertificate> sorted);
  // Roots read from PEM text, each with the same server distrust date; the
  // index owns them and sorts them.
  RootIndex(std::vector<ParsedRoot> parsed, std::optional<std::int64_t> server_distrust_after);
  RootIndex(const RootIndex&) = delete;
  RootIndex& operator=(const RootIndex&) = delete;

  std::span<const RootCertificate> roots() const { return roots_; }
  std::size_t size() const { return roots_.size(); }

  // The positions [first, last) of the roots whose subject hash is `hash`.
  struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  Range with_hash(std::uint32_t hash) const;

  // Whether the root at `position` is in the TLS layer's store. Marking a
  // root decoded counts it in tls_counts(), once.
  bool decoded(std::size_t position) const { return decoded_[position]; }
  void mark_decoded(std::size_t position);

  // The server distrust date of the root with these bytes, looked up by the
  // hash of its subject; nullopt when it has none or is not in the index.
  std::optional<std::int64_t> distrust_after(std::uint32_t subject_hash, std::span<const unsigned char> der) const;

 private:
  std::vector<std::vector<unsigned char>> bytes_;  // what owned_ points into
  std::vector<RootCertificate> owned_;
  std::span<const RootCertificate> roots_;
  std::vector<bool> decoded_;
};

// Counts a TLS context (credentials on Windows) made, for tls_counts().
void count_tls_context();

}  // namespace lanbeam::http
