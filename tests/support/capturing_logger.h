#pragma once
// A logger for tests that keeps every record it is given.
//
// The process-wide logger can be installed once per process and is never
// removed, so the test process itself never installs one: a test that needs
// records installs this logger in a forked child (run_in_child), and every
// test of the binary still finds the facade as a fresh process has it.

#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"

namespace lanbeam::test {

struct CapturedRecord {
  logging::Level level;
  std::string target;
  std::string message;
  std::string file;  // empty when the record has none
};

class CapturingLogger : public logging::Logger {
 public:
  void log(const logging::Record& record) override;
  void flush() override {}
  std::vector<CapturedRecord> records() const;
  // One "LEVEL target message" line per record.
  std::string text() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// Installs a CapturingLogger as the process-wide logger with the maximum
// level Trace; it lives as long as the process. Null when a logger is
// installed already.
CapturingLogger* install_capturing_logger();

}  // namespace lanbeam::test
