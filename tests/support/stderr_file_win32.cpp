/*
 * Puts one file behind both descriptor 2 and the Windows standard error handle.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/win32_text.h"
#include "support/stderr_file.h"

namespace lanbeam::test {

void redirect_stderr_to(const std::string& path) {
  // Binary mode keeps "\n" from being written as "\r\n".
  const int fd =
      _wopen(platform::to_wide_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _dup2(fd, 2);
  _close(fd);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

}  // namespace lanbeam::test
