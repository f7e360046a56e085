#include "logging/backtrace.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace lanbeam::logging {
namespace {

// Missing debug information or an unreadable executable only leaves names
// or locations out; there is nothing to report about it.
void ignore_error(void*, const char*, int) {}

backtrace_state* state() {
  static backtrace_state* const shared = backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr);
  return shared;
}

std::string demangle(const char* name) {
  if (name == nullptr) return "<unknown>";
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || plain == nullptr) return name;
  std::string result(plain);
  std::free(plain);
  return result;
}

struct Frames {
  std::string text;
  int index = 0;
};

void symbol_found(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  *static_cast<const char**>(data) = symbol;
}

int frame_found(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  // libbacktrace ends some stacks with an all-ones pc that is no frame.
  if (pc == static_cast<std::uintptr_t>(-1)) return 0;
  auto& frames = *static_cast<Frames*>(data);
  // Without debug information the symbol table may still name the function.
  if (function == nullptr) backtrace_syminfo(state(), pc, symbol_found, ignore_error, &function);
  if (!frames.text.empty()) frames.text += '\n';
  fmt::format_to(std::back_inserter(frames.text), "  #{} {}", frames.index++, demangle(function));
  if (function == nullptr) fmt::format_to(std::back_inserter(frames.text), " ({:#x})", pc);
  if (file != nullptr) fmt::format_to(std::back_inserter(frames.text), " at {}:{}", file, line);
  return 0;
}

}  // namespace

void prepare_backtrace() { (void)state(); }

__attribute__((noinline)) std::string capture_backtrace(int skip) {
  Frames frames;
  if (state() != nullptr) backtrace_full(state(), skip + 1, frame_found, ignore_error, &frames);
  if (frames.text.empty()) frames.text = "  <no backtrace available>";
  return frames.text;
}

}  // namespace lanbeam::logging
