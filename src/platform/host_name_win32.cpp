#include <windows.h>

#include <string>

#include "platform/host_name.h"
#include "platform/win32_text.h"

namespace lanbeam::platform {

std::expected<std::string, Error> query_host_name() {
  // The first call, with no buffer, only reports the length (terminator
  // included); its result says nothing more. Should the name grow in
  // between, the second call fails like any other.
  DWORD size = 0;
  (void)GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) {
    return std::unexpected(Error{os_error_text(static_cast<int>(GetLastError()))});
  }
  name.resize(size);  // the second call gives the length without the terminator
  return from_wide(name);
}

}  // namespace lanbeam::platform
