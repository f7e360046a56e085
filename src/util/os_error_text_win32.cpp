#include <windows.h>

#include <string>

#include <fmt/format.h>

#include "util/error.h"
#include "util/system_message_win32.h"
#include "util/wide_text.h"

namespace lanbeam {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, buffer + length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  return text.empty() ? "Unknown error" : utf16_to_utf8(text);
}

// `errnum` is a Windows error code (GetLastError, WSAGetLastError), told in
// the user's language; a code without text still names its number.
std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", system_message(static_cast<unsigned long>(errnum)), errnum);
}

}  // namespace lanbeam
