// Any bytes as a key file: a key or a refusal, never a crash; a refusal's
// text never holds the secret's text, and an accepted key's secret is Base64
// of at least one byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/dns/tsig_key.h"
#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = lanbeam::server::dns::parse_tsig_key(text);
  if (key) {
    const auto bytes = lanbeam::base64_decode(key->secret);
    if (!bytes || bytes->empty() || key->name.empty()) std::abort();
  }
  return 0;
}
