// Any bytes as a configuration file: the reader must neither crash nor hang,
// and whatever it reads from valid UTF-8 must itself be valid UTF-8; a
// selective reading lists no more other keys than asked, each on a line of
// the text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "config/ini_config.h"
#include "config/ini_reader.h"
#include "util/utf8.h"

namespace {

// The text in pieces of at most seven bytes, so pieces cut lines and
// characters.
class Pieces : public lanbeam::config::IniInput {
 public:
  explicit Pieces(std::string_view text) : rest_(text) {}
  std::optional<std::size_t> read(std::span<char> out) override {
    const std::size_t n = std::min({rest_.size(), out.size(), std::size_t{7}});
    std::memcpy(out.data(), rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

constexpr std::array<std::string_view, 2> KEYS = {"Url", "Host"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanbeam::config;
  using lanbeam::is_valid_utf8;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = parse_ini(text);
  if (doc && is_valid_utf8(text)) {
    for (const auto& section : doc->sections) {
      if (section.name && !is_valid_utf8(*section.name)) __builtin_trap();
      for (const auto& [key, value] : section.entries) {
        if (key.empty() || !is_valid_utf8(key) || !is_valid_utf8(value)) __builtin_trap();
      }
    }
  }
  Pieces pieces(text);
  const auto selected = read_ini_selected(pieces, IniSelection{"General", KEYS, 3});
  if (selected) {
    if (selected->other_keys.size() > 3) __builtin_trap();
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const auto& other : selected->other_keys) {
      if (other.line == 0 || other.line > lines) __builtin_trap();
      if (other.key && (other.key->empty() || other.key->size() > OTHER_KEY_LIMIT ||
                        std::find(KEYS.begin(), KEYS.end(), *other.key) != KEYS.end()))
        __builtin_trap();
      if (other.key && is_valid_utf8(text) && !is_valid_utf8(*other.key)) __builtin_trap();
    }
  }
  const auto ini = ini_config_from_bytes(text);
  (void)debug_text(ini);
  return 0;
}
