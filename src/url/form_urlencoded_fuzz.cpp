// Any bytes parse as form-urlencoded pairs; the pairs, written again, read
// back as the same pairs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/form_urlencode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pairs = lanbeam::url::parse_form_urlencoded(text);
  std::string again;
  for (const auto& pair : pairs) {
    if (!again.empty()) again += '&';
    lanbeam::url::form_urlencode_to(again, pair.name);
    again += '=';
    lanbeam::url::form_urlencode_to(again, pair.value);
  }
  if (lanbeam::url::parse_form_urlencoded(again) != pairs) std::abort();
  return 0;
}
