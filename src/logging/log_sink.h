#pragma once

#include "logging/level.h"
#include "logging/log.h"

namespace lanbeam::logging {

// One destination of log lines (the console or the log file).
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Records more verbose than this are dropped.
  virtual Level threshold() const = 0;
  bool passes_threshold(Level level) const { return passes(level, threshold()); }
  // Writes the record's whole line, or drops it when its level does not pass.
  // A failed write abandons that line only; nothing reaches the caller.
  virtual void write(const Record& record) = 0;
  // Writes out anything buffered.
  virtual void flush() = 0;
};

}  // namespace lanbeam::logging
