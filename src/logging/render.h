#pragma once
// How one log record becomes one line of text.

#include <cstdint>
#include <cstring>
#include <expected>
#include <string_view>

#include <fmt/format.h>

#include "logging/colour.h"
#include "logging/log.h"
#include "logging/log_settings.h"

namespace lanbeam::logging {

// Where render_log_line puts a line. A failed write carries the errno value;
// the rest of the line is then abandoned.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual std::expected<void, int> write(std::string_view text) = 0;
  // Console-attribute mode only: write out buffered text, then colour what follows.
  virtual std::expected<void, int> begin_attribute_colour(Colour colour);
  // Console-attribute mode only: write out buffered text, then restore the attributes.
  virtual std::expected<void, int> end_attribute_colour();
};

// Collects a line in memory, so that it can be written with one call.
class BufferLineWriter : public LineWriter {
 public:
  std::expected<void, int> write(std::string_view text) override {
    // Room made once and the piece copied in one call: a line is written as
    // several short pieces, and the buffer's general append loops per piece.
    if (text.empty()) return {};
    const std::size_t used = buffer.size();
    buffer.resize(used + text.size());
    std::memcpy(buffer.data() + used, text.data(), text.size());
    return {};
  }
  std::string_view text() const { return {buffer.data(), buffer.size()}; }
  fmt::memory_buffer buffer;
};

// The moment and the thread a line is rendered for.
struct LineStamp {
  std::int64_t unix_seconds;  // UTC, seconds since 1970-01-01 (may be negative)
  std::uint32_t nanoseconds;  // 0 to 999999999 into that second
  std::uint64_t thread_number;

  // The clock and the calling thread's number, read now.
  static LineStamp now();
};

// Writes the record's line (time stamp, level tag, thread, target, location,
// message, line feed; each piece as `settings` admits it for the record's
// level) to `out`, colouring the level tag by `mode`. Returns the first
// write error.
std::expected<void, int> render_log_line(const Record& record, const LogSettings& settings, LineWriter& out,
                                         ColourMode mode, const LineStamp& stamp);

// The same, stamped with LineStamp::now().
std::expected<void, int> render_log_line(const Record& record, const LogSettings& settings, LineWriter& out,
                                         ColourMode mode);

}  // namespace lanbeam::logging
