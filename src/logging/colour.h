#pragma once

#include <cstdint>

#include "platform/console.h"

namespace lanbeam::logging {

// The eight basic terminal colours a level tag can take.
using Colour = platform::ConsoleColour;

// The ANSI foreground code at normal intensity: black 30 ... white 37.
constexpr int ansi_foreground_code(Colour colour) {
  constexpr int codes[] = {30, 34, 32, 31, 36, 35, 33, 37};
  return codes[static_cast<std::uint8_t>(colour)];
}

// How the console writer colours the level tag; decided once per writer.
enum class ColourMode : std::uint8_t {
  None,
  Ansi,
  // Console text attributes: only a Windows console offers them.
  ConsoleAttributes,
};

}  // namespace lanbeam::logging
