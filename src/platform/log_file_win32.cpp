#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/log_file.h"
#include "platform/win32_text.h"

namespace lanbeam::platform {

// "/lanbeam/lanbeam.log" becomes "\lanbeam\lanbeam.log" on the current drive.
// Other processes may read, rename or delete the file while it is open; the
// handle keeps writing to it. FILE_APPEND_DATA alone makes every WriteFile
// land at the end, whoever else writes.
std::expected<int, Error> open_log_file(const char* path) {
  const HANDLE handle =
      CreateFileW(to_wide_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(Error{os_error_text(static_cast<int>(GetLastError()))});
  // The sinks hold a descriptor; the C runtime's table maps it to the handle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return std::unexpected(Error{os_error_text(ERROR_TOO_MANY_OPEN_FILES)});
  }
  return fd;
}

void close_log_file(int fd) { _close(fd); }

}  // namespace lanbeam::platform
