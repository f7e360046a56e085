#pragma once
// Fatal stops: a broken internal expectation ends the process with status 101.

#include <cstdint>
#include <source_location>
#include <string_view>

namespace lanbeam {

inline constexpr int FATAL_EXIT_STATUS = 101;

struct PanicInfo {
  std::string_view message;
  std::string_view file;  // empty when unknown
  std::uint32_t line;     // 0 when unknown
};

// Called on the stopping thread before the process exits. util writes
// nothing itself (output is the OS layer's, which sits above it), so until a
// hook is set a stop is reported by its exit status alone: a program sets a
// plain report to standard error first thing, and a logging one once its
// logging is up.
using PanicHook = void (*)(const PanicInfo&);
void set_panic_hook(PanicHook hook);

// Reports `message` through the panic hook and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message, std::source_location where = std::source_location::current());

// Routes uncaught exceptions (std::terminate) to a fatal stop.
void install_terminate_handler();

// For the entry of a thread other than the main thread, inside a catch
// block: reports the exception being handled through the panic hook as that
// thread's panic, without ending the process. The thread then ends itself.
void report_thread_panic() noexcept;

}  // namespace lanbeam
