#include <windows.h>

#include <fmt/format.h>

#include "logging/backtrace.h"
#include "util/wide_text.h"

namespace lanbeam::logging {
namespace {

// The static build carries no symbol reader, so a frame is its module and
// the offset into it: "lanbeam.exe+0x1a2b", which the map file or a debugger
// turns into a function and line.
std::string frame_text(void* pc) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(pc), &module)) {
    return fmt::format("{}", pc);
  }
  wchar_t path[MAX_PATH] = L"";
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::u16string name(path, path + length);
  if (const auto slash = name.find_last_of(u"\\/"); slash != std::u16string::npos) name.erase(0, slash + 1);
  return fmt::format("{}+{:#x}", utf16_to_utf8(name),
                     reinterpret_cast<std::uintptr_t>(pc) - reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

void prepare_backtrace() {}

__attribute__((noinline)) std::string capture_backtrace(int skip) {
  void* frames[64];
  const USHORT count = CaptureStackBackTrace(static_cast<DWORD>(1 + skip), 64, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    fmt::format_to(std::back_inserter(text), "  #{} {}", i, frame_text(frames[i]));
  }
  return text;
}

}  // namespace lanbeam::logging
