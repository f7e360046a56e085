// Any bytes as a domain: the conversion must end cleanly with nothing or with
// ASCII, and converting that ASCII again must give it back unchanged. The same
// bytes as Punycode: a label that decodes must, encoded, decode to itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/idna.h"
#include "url/punycode.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = lanbeam::url::punycode_decode(bytes)) {
    const auto encoded = lanbeam::url::punycode_encode(*decoded);
    if (encoded && lanbeam::url::punycode_decode(*encoded) != decoded) std::abort();
  }
  const auto ascii = lanbeam::url::idna_to_ascii(lanbeam::scrub_utf8(bytes));
  if (!ascii) return 0;
  if (!std::all_of(ascii->begin(), ascii->end(), [](char c) { return (c & 0x80) == 0; })) std::abort();
  if (lanbeam::url::idna_to_ascii(*ascii) != ascii) std::abort();
  return 0;
}
