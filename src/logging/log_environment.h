#pragma once
// What the environment decides about logging: the console level and the
// console's colour mode.

#include <optional>
#include <string_view>

#include "logging/colour.h"
#include "logging/level.h"
#include "platform/console.h"

namespace lanbeam::logging {

inline constexpr const char* LOG_LEVEL_VARIABLE = "LANBEAM_LOG";

// The console level for the log-level variable's value: "trace", "info",
// "warn", "error" exactly; any other text selects Debug; unset or not UTF-8
// counts as "info".
Level console_level_from(std::optional<std::string_view> value);

// The colour mode: none for TERM "dumb" or NO_COLOR set (even empty); ANSI for
// a virtual terminal or a UTF-8 TERM other than "dumb"/"cygwin"; console
// attributes for another console; ANSI when standard error is no console.
ColourMode choose_colour_mode(platform::ConsoleState console, std::optional<std::string_view> term, bool no_color_set);

// The two choices above, read from this process's environment (the colour
// mode after preparing the console).
Level console_level_from_environment();
ColourMode colour_mode_from_environment();

}  // namespace lanbeam::logging
