#include "support/capturing_logger.h"

namespace lanbeam::test {

void CapturingLogger::log(const logging::Record& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(
      {record.level, std::string(record.target), std::string(record.message), std::string(record.file.value_or(""))});
}

std::vector<CapturedRecord> CapturingLogger::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::string CapturingLogger::text() const {
  std::string out;
  for (const auto& r : records())
    out += std::string(logging::level_name(r.level)) + " " + r.target + " " + r.message + "\n";
  return out;
}

void CapturingLogger::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

CapturingLogger* install_capturing_logger() {
  auto owned = std::make_unique<CapturingLogger>();
  CapturingLogger* logger = owned.get();
  if (!logging::install_logger(std::move(owned))) return nullptr;
  logging::set_max_level(logging::Level::Trace);
  return logger;
}

}  // namespace lanbeam::test
