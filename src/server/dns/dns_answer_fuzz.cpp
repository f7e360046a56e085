// Any bytes as the answer to a signed update, and as the answer to a query:
// an answer or a refusal, never a crash or a read beyond the bytes given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/dns/name_query.h"
#include "server/dns/update_message.h"

namespace dns = lanbeam::server::dns;

// ldns's own parser leaks the records of a malformed TSIG record when the
// message fails further on (ldns_wire2pkt, Debian's 1.8.3): nothing the
// caller can free, since the failed parse hands back no packet. Only leaks
// made while reading a record are let through; a packet this code failed to
// free is still reported, its allocation being outside that function. The
// library has no frame pointers, so the stacks are unwound the slow way, or
// that function would not be seen in them.
extern "C" const char* __lsan_default_suppressions() { return "leak:ldns_wire2rr\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dns::TsigKey key{"lanbeam.", "c2VjcmV0LWtleS1mb3ItdGVzdHMtb25seS0wMTIzNDU2Nzg5"};
  static const dns::SignedMessage question = [] {
    const dns::NameUpdate update{"pc1.lan.example.", dns::UpdateKind::Replace, {"192.0.2.10"}, {}, 60};
    auto built = dns::build_update("lan.example.", update, key, 4242);
    if (!built) std::abort();
    return *built;
  }();
  const std::string_view wire(reinterpret_cast<const char*>(data), size);
  (void)dns::read_answer(wire, question, key);
  static const dns::SignedMessage query = [] {
    auto built = dns::build_query("pc1.lan.example.", dns::RecordType::AAAA, 4242);
    if (!built) std::abort();
    return *built;
  }();
  (void)dns::read_query_answer(wire, query, "pc1.lan.example.", dns::RecordType::AAAA);
  return 0;
}
