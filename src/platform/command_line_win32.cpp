#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/win32_text.h"
#include "util/fatal.h"

namespace lanbeam::platform {

// Split as Windows splits a program's command line (blanks, quotes,
// backslashes before a quote), from the UTF-16 text itself, and converted to
// UTF-8 here, once.
std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // It fails only when memory runs out, before the program has done anything.
  if (wide == nullptr) fatal_stop("the command line could not be split");
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(from_wide(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace lanbeam::platform
