// Stands in for a Windows command (icacls, fltmc, schtasks) when the install
// scripts run under wine, whose own icacls changes nothing and whose fltmc is
// missing: copied under the command's name, it appends the command and its
// arguments as one line to the file that LANBEAM_COMMAND_LOG names, and fails
// (status 1) when that line starts with one of the '|'-separated texts in
// LANBEAM_FAILING_COMMANDS, else succeeds.

#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32_text.h"

namespace {

std::string variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? lanbeam::platform::from_wide(std::wstring_view(value, length)) : std::string();
}

// The program's own name without folder and ".exe": how the script called it.
std::string command_name() {
  wchar_t path[MAX_PATH];
  std::wstring name(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  name.erase(0, name.find_last_of(L"\\/") + 1);
  if (name.size() > 4) name.resize(name.size() - 4);
  return lanbeam::platform::from_wide(name);
}

bool listed(std::string_view line, std::string_view failing) {
  while (!failing.empty()) {
    const auto bar = failing.find('|');
    const std::string_view prefix = failing.substr(0, bar);
    if (!prefix.empty() && line.starts_with(prefix)) return true;
    if (bar == std::string_view::npos) break;
    failing.remove_prefix(bar + 1);
  }
  return false;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string line = command_name();
  for (int i = 1; i < count; ++i) line += " " + lanbeam::platform::from_wide(arguments[i]);
  const std::string log = variable(L"LANBEAM_COMMAND_LOG");
  if (FILE* file = _wfopen(lanbeam::platform::to_wide(log).c_str(), L"ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
  return listed(line, variable(L"LANBEAM_FAILING_COMMANDS")) ? 1 : 0;
}
