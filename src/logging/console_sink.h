#pragma once

#include <array>
#include <cstddef>

#include "logging/log_settings.h"
#include "logging/log_sink.h"
#include "logging/render.h"
#include "logging/sink_mutex.h"
#include "platform/fd_output.h"

namespace lanbeam::logging {

// A writer on a console descriptor with an 8192-byte buffer: text goes out
// when the buffer fills and on flush().
class ConsoleWriter : public LineWriter {
 public:
  static constexpr std::size_t BUFFER_SIZE = 8192;

  explicit ConsoleWriter(int fd) : fd_(fd) {}
  std::expected<void, int> write(std::string_view text) override;
  std::expected<void, int> begin_attribute_colour(Colour colour) override;
  std::expected<void, int> end_attribute_colour() override;
  std::expected<void, int> flush();
  // Forgets buffered text (the rest of an abandoned line).
  void discard() { used_ = 0; }

 private:
  int fd_;
  std::size_t used_ = 0;
  std::array<char, BUFFER_SIZE> buffer_;
};

// Writes records at or above its threshold to the console (standard error
// unless told otherwise), flushing at the end of each record.
class ConsoleSink : public LogSink {
 public:
  // `fd` defaults to standard error.
  ConsoleSink(Level threshold, const LogSettings& settings, ColourMode mode, int fd = platform::STDERR_DESCRIPTOR);
  Level threshold() const override { return threshold_; }
  void write(const Record& record) override;
  void flush() override;

 private:
  const Level threshold_;
  const LogSettings settings_;
  void write_unbuffered(const Record& record);

  const ColourMode mode_;
  const int fd_;
  SinkMutex mutex_;
  ConsoleWriter writer_;
};

}  // namespace lanbeam::logging
