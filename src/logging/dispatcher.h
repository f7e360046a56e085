#pragma once

#include <memory>
#include <vector>

#include "logging/log.h"
#include "logging/log_sink.h"

namespace lanbeam::logging {

// The process-wide logger: offers each record to its sinks in order.
class LogDispatcher : public Logger {
 public:
  // Its threshold is the most verbose of the sinks' thresholds.
  explicit LogDispatcher(std::vector<std::unique_ptr<LogSink>> sinks);
  Level threshold() const { return threshold_; }
  void log(const Record& record) override;
  void flush() override;

 private:
  std::vector<std::unique_ptr<LogSink>> sinks_;
  Level threshold_ = Level::Off;
};

}  // namespace lanbeam::logging
