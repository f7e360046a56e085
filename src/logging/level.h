#pragma once

#include <cstdint>
#include <string_view>

namespace lanbeam::logging {

// Off passes nothing; a record passes a threshold when its number is at most
// the threshold's.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

constexpr bool passes(Level record, Level threshold) {
  return threshold != Level::Off && static_cast<std::uint8_t>(record) <= static_cast<std::uint8_t>(threshold);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

}  // namespace lanbeam::logging
