#pragma once

#include "logging/log_settings.h"
#include "logging/log_sink.h"
#include "logging/sink_mutex.h"

namespace lanbeam::logging {

// Appends records down to Debug to an open log file. Each line is rendered
// whole, before the lock is taken, and written with one write(), so lines
// from processes sharing the file never interleave; a failed write or a
// failed allocation loses that line only.
class FileSink : public LogSink {
 public:
  static constexpr Level THRESHOLD = Level::Debug;

  // Takes ownership of `fd`, a descriptor opened with O_APPEND.
  FileSink(int fd, const LogSettings& settings);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  Level threshold() const override { return THRESHOLD; }
  void write(const Record& record) override;
  // Nothing is buffered.
  void flush() override {}

 private:
  const int fd_;
  const LogSettings settings_;
  SinkMutex mutex_;
};

}  // namespace lanbeam::logging
