#include "logging/log_setup.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "logging/backtrace.h"
#include "logging/console_sink.h"
#include "logging/dispatcher.h"
#include "logging/file_sink.h"
#include "logging/log_environment.h"
#include "platform/fd_output.h"
#include "platform/local_offset.h"
#include "platform/log_file.h"
#include "util/thread_name.h"

namespace lanbeam::logging {
namespace {

constexpr std::string_view PANIC_TARGET = "panic";

TimeOffset local_offset() {
  const std::optional<std::int64_t> seconds = platform::local_utc_offset_seconds();
  const std::optional<TimeOffset> offset = seconds ? TimeOffset::from_seconds(*seconds) : std::nullopt;
  if (!offset) fatal_stop("setting time offset to local should never fail");
  return *offset;
}

// Makes `sinks` the process-wide logger.
std::expected<void, Error> install(std::vector<std::unique_ptr<LogSink>> sinks) {
  auto dispatcher = std::make_unique<LogDispatcher>(std::move(sinks));
  const Level threshold = dispatcher->threshold();

  // Publishing the level only after a successful installation keeps a
  // refused second call from changing what the first logger receives.
  if (!install_logger(std::move(dispatcher))) {
    return std::unexpected(Error{"a logger is already installed"});
  }
  set_max_level(threshold);
  prepare_backtrace();
  set_panic_hook(report_panic);
  return {};
}

}  // namespace

std::expected<void, Error> log_init() { return log_init_with_file(LOG_FILE_PATH); }

std::expected<void, Error> log_init_with_file(const char* log_file_path) {
  const LogSettings settings = program_log_settings(local_offset());
  const auto fd = platform::open_log_file(log_file_path);
  if (!fd) return std::unexpected(fd.error());
  std::vector<std::unique_ptr<LogSink>> sinks;
  sinks.push_back(
      std::make_unique<ConsoleSink>(console_level_from_environment(), settings, colour_mode_from_environment()));
  sinks.push_back(std::make_unique<FileSink>(*fd, settings));
  return install(std::move(sinks));
}

std::expected<void, Error> log_init_console() {
  const LogSettings settings = program_log_settings(local_offset());
  std::vector<std::unique_ptr<LogSink>> sinks;
  sinks.push_back(
      std::make_unique<ConsoleSink>(console_level_from_environment(), settings, colour_mode_from_environment()));
  return install(std::move(sinks));
}

void report_panic_plainly(const PanicInfo& info) {
  const std::string report = fmt::format("thread '{}' panicked at '{}': {}:{}\n", current_thread_name(), info.message,
                                         info.file.empty() ? "<unknown>" : info.file, info.line);
  (void)platform::write_fd(platform::STDERR_DESCRIPTOR, report);
}

void report_panic(const PanicInfo& info) {
  // Skips this function's own frame.
  const std::string backtrace = capture_backtrace(1);
  const std::string thread = current_thread_name();
  if (max_level() == Level::Off) return;
  const std::string message = fmt::format("thread '{}' panicked at '{}': {}:{}\n{}", thread, info.message,
                                          info.file.empty() ? "<unknown>" : info.file, info.line, backtrace);
  Record record{Level::Error, PANIC_TARGET, message, std::nullopt, std::nullopt};
  if (!info.file.empty()) record.file = info.file;
  if (info.line != 0) record.line = info.line;
  emit(record);
}

}  // namespace lanbeam::logging
