#pragma once
// The layout settings that both sinks share, so a record reads the same in both.

#include <array>
#include <cstdint>
#include <optional>

#include "logging/colour.h"
#include "logging/level.h"

namespace lanbeam::logging {

// A fixed UTC offset, held as signed hours, minutes and seconds (all of one sign).
struct TimeOffset {
  std::int8_t hours = 0;
  std::int8_t minutes = 0;
  std::int8_t seconds = 0;

  // Valid when |seconds| < 26 hours; nullopt otherwise.
  static std::optional<TimeOffset> from_seconds(std::int64_t seconds);
  std::int32_t total_seconds() const { return hours * 3600 + minutes * 60 + seconds; }
};

struct LogSettings {
  Level time_threshold = Level::Off;
  Level level_threshold = Level::Off;
  Level thread_threshold = Level::Off;
  Level target_threshold = Level::Off;
  Level location_threshold = Level::Off;
  TimeOffset time_offset;
  // Indexed by level number - 1 (Error first).
  std::array<std::optional<Colour>, 5> level_colours{};

  std::optional<Colour> colour_of(Level level) const;
};

// The settings the program logs with: time and level on every record, thread
// and target from Debug, location on Trace only, the usual level colours.
LogSettings program_log_settings(TimeOffset offset);

}  // namespace lanbeam::logging
