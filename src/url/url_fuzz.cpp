// Any bytes, as a URL and as its base, must parse or fail cleanly; a URL that
// parses must read back from its href as the same href, also after a query
// pair is appended.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "url/url.h"

using lanbeam::url::parse_url;
using lanbeam::url::Url;

namespace {

void check_round_trip(const Url& url) {
  const auto again = parse_url(url.href());
  if (!again || again->href() != url.href()) std::abort();
  // Every component is a view into the href: an offset out of place throws.
  (void)url.scheme();
  (void)url.username();
  (void)url.password();
  (void)url.host();
  (void)url.path();
  (void)url.query();
  (void)url.fragment();
  (void)url.port_or_default();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A first byte with its low bit set splits the rest at the first NUL into
  // base and input; otherwise the whole text is one URL without a base.
  std::optional<Url> base;
  if (!text.empty() && (text[0] & 1) != 0) {
    text.remove_prefix(1);
    const std::size_t split = text.find('\0');
    if (split != std::string_view::npos) {
      if (auto parsed = parse_url(text.substr(0, split))) {
        check_round_trip(*parsed);
        base = std::move(*parsed);
      }
      text.remove_prefix(split + 1);
    }
  }
  auto url = parse_url(text, base ? &*base : nullptr);
  if (!url) return 0;
  check_round_trip(*url);
  url->append_query_pair(text.substr(0, 8), text.substr(text.size() / 2));
  check_round_trip(*url);
  return 0;
}
