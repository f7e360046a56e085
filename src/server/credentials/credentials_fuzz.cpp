// Any bytes as a credentials file and as an authorization field: parsed or
// refused, never a crash; a file that parses writes back to text that parses
// to the same credentials.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/credentials/credentials.h"

namespace credentials = lanbeam::server::credentials;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)credentials::parse_basic_authorization(text);
  const auto read = credentials::parse_credentials(text);
  if (!read) return 0;
  const auto again = credentials::parse_credentials(credentials::write_credentials(*read));
  if (!again || *again != *read) std::abort();
  return 0;
}
