#include "util/fatal.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

namespace lanbeam {
namespace {

std::atomic<PanicHook> panic_hook{nullptr};

void report(const PanicInfo& info) {
  if (PanicHook hook = panic_hook.load()) hook(info);
}

[[noreturn]] void stop(const PanicInfo& info) {
  report(info);
  std::_Exit(FATAL_EXIT_STATUS);
}

// What the exception being handled says about itself.
std::string current_exception_message() {
  std::string message = "uncaught exception of unknown type";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  return message;
}

}  // namespace

void set_panic_hook(PanicHook hook) { panic_hook.store(hook); }

void fatal_stop(std::string_view message, std::source_location where) {
  stop(PanicInfo{message, where.file_name(), where.line()});
}

void install_terminate_handler() {
  std::set_terminate([] { stop(PanicInfo{current_exception_message(), {}, 0}); });
}

void report_thread_panic() noexcept {
  try {
    report(PanicInfo{current_exception_message(), {}, 0});
  } catch (...) {
    // Not even the report could be made (no memory): the thread ends quietly.
  }
}

}  // namespace lanbeam
