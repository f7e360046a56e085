/*
 * Words the errors and warnings about settings in one place, so that a number out of range reads
 * like any other refused value.
 */
#include "server/app/setting_value.h"

#include <string>

#include "config/decimal.h"
#include "util/debug_text.h"

namespace lanbeam::server::app {

// With an empty section the brackets are left out: "x.ini", "Path" and "a" give x.ini: Path = "a":
// and then the reason.
lanbeam::Error bad_setting(std::string_view origin, std::string_view section, std::string_view key,
                           std::string_view value, std::string_view why) {
  std::string text(origin);
  text += ": ";
  if (!section.empty()) text += "[" + std::string(section) + "] ";
  return lanbeam::Error{text + std::string(key) + " = " + debug_quote(value) + ": " + std::string(why)};
}

std::expected<std::uint64_t, lanbeam::Error> setting_number(std::string_view origin, std::string_view section,
                                                            std::string_view key, std::string_view value,
                                                            std::uint64_t least, std::uint64_t most) {
  // Parsing comes before the range check, so "ten" is refused as a number, and "0" with a least of
  // 1 for its range.
  const auto parsed = config::parse_u64_decimal(value);
  if (!parsed) {
    return std::unexpected(bad_setting(origin, section, key, value, config::decimal_error_message(parsed.error())));
  }
  if (*parsed < least || *parsed > most) {
    return std::unexpected(bad_setting(origin, section, key, value,
                                       "must be from " + std::to_string(least) + " to " + std::to_string(most)));
  }
  return *parsed;
}

// A key too long to be kept has no name here, so its line number is what finds it.
std::string unknown_key_warning(std::string_view origin, std::string_view section, const config::IniOtherKey& key) {
  return std::string(origin) + " line " + std::to_string(key.line) + ": unknown key " +
         (key.key ? debug_quote(*key.key) : std::string("(longer than a key can be)")) + " in [" +
         std::string(section) + "], ignored";
}

}  // namespace lanbeam::server::app
