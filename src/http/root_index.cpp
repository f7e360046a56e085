#include "http/root_index.h"

#include <algorithm>
#include <atomic>

#include "http/tls.h"

namespace lanbeam::http {
namespace {

std::atomic<std::size_t> contexts_created{0};
std::atomic<std::size_t> roots_decoded{0};

// The index order: by subject hash, then by the bytes, as the generator
// writes the built-in roots.
bool index_less(const RootCertificate& a, const RootCertificate& b) {
  if (a.subject_hash != b.subject_hash) return a.subject_hash < b.subject_hash;
  return std::ranges::lexicographical_compare(a.der, b.der);
}

}  // namespace

RootIndex::RootIndex(std::span<const RootCertificate> sorted) : roots_(sorted), decoded_(sorted.size(), false) {}

RootIndex::RootIndex(std::vector<ParsedRoot> parsed, std::optional<std::int64_t> server_distrust_after) {
  bytes_.reserve(parsed.size() * 2);
  owned_.reserve(parsed.size());
  for (ParsedRoot& root : parsed) {
    const std::span<const unsigned char> der = bytes_.emplace_back(std::move(root.der));
    const std::span<const unsigned char> subject = bytes_.emplace_back(std::move(root.subject));
    owned_.push_back({der, subject, root.subject_hash, server_distrust_after});
  }
  std::ranges::sort(owned_, index_less);
  roots_ = owned_;
  decoded_.assign(roots_.size(), false);
}

RootIndex::Range RootIndex::with_hash(std::uint32_t hash) const {
  const auto [first, last] = std::ranges::equal_range(roots_, hash, {}, &RootCertificate::subject_hash);
  return {static_cast<std::size_t>(first - roots_.begin()), static_cast<std::size_t>(last - roots_.begin())};
}

void RootIndex::mark_decoded(std::size_t position) {
  if (decoded_[position]) return;
  decoded_[position] = true;
  roots_decoded.fetch_add(1, std::memory_order_relaxed);
}

std::optional<std::int64_t> RootIndex::distrust_after(std::uint32_t subject_hash,
                                                      std::span<const unsigned char> der) const {
  const auto [first, last] = with_hash(subject_hash);
  for (std::size_t at = first; at < last; ++at)
    if (std::ranges::equal(roots_[at].der, der)) return roots_[at].server_distrust_after;
  return std::nullopt;
}

void count_tls_context() { contexts_created.fetch_add(1, std::memory_order_relaxed); }

TlsCounts tls_counts() {
  return {contexts_created.load(std::memory_order_relaxed), roots_decoded.load(std::memory_order_relaxed)};
}

}  // namespace lanbeam::http
