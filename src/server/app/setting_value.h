#pragma once
// What the checks of the server's settings files share: the error that names
// the file, the section and the key with its value quoted, and the reading of
// a whole number within a range.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config/ini_reader.h"
#include "util/error.h"

namespace lanbeam::server::app {

// "FILE: [Section] Key = "value": why" (the [Server] keys without a section,
// as the first settings had it).
lanbeam::Error bad_setting(std::string_view origin, std::string_view section, std::string_view key,
                           std::string_view value, std::string_view why);

// `value` as a decimal from `least` to `most`, or the error naming the key.
std::expected<std::uint64_t, lanbeam::Error> setting_number(std::string_view origin, std::string_view section,
                                                            std::string_view key, std::string_view value,
                                                            std::uint64_t least, std::uint64_t most);

// "FILE line N: unknown key "K" in [Section], ignored": a key this server
// does not know may be one a newer server does, so it is a warning.
std::string unknown_key_warning(std::string_view origin, std::string_view section, const config::IniOtherKey& key);

}  // namespace lanbeam::server::app
