#pragma once
// Setting up the process's logging: the console and log-file sinks, the
// dispatcher as the process-wide logger, and the panic reporter.

#include <expected>

#include "util/error.h"
#include "util/fatal.h"

namespace lanbeam::logging {

inline constexpr const char* LOG_FILE_PATH = "/lanbeam/lanbeam.log";

// Installs logging with the console level from LANBEAM_LOG and the log file
// LOG_FILE_PATH (appended to, created if missing, its directory never
// created), then report_panic as the panic hook. Fails with the OS error text
// when the file cannot be opened and when a logger is already installed;
// nothing is written to either sink then. Stops the process when the local
// UTC offset cannot be determined. A FIFO at the path fails at once rather
// than waiting for a reader.
std::expected<void, Error> log_init();

// log_init with another log file path.
std::expected<void, Error> log_init_with_file(const char* log_file_path);
// log_init with standard error alone, for a service whose standard error
// goes to the system's journal.
std::expected<void, Error> log_init_console();

// The panic hook before logging is set up: "thread '{name}' panicked at
// '{message}': {file}:{line}" and a line feed on standard error.
void report_panic_plainly(const PanicInfo& info);

// The panic hook: one Error record with target "panic", "thread '{name}'
// panicked at '{message}': {file}:{line}", a line feed and the backtrace.
void report_panic(const PanicInfo& info);

}  // namespace lanbeam::logging
