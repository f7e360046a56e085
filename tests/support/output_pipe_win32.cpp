#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "support/output_pipe.h"

namespace lanbeam::test {

// An anonymous pipe has no non-blocking mode: drain() reads only what
// PeekNamedPipe says is there. The buffer holds more than any test writes
// before draining, so a writer never waits.
OutputPipe::OutputPipe() {
  if (_pipe(fds_, 1 << 20, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("_pipe failed");
}

OutputPipe::~OutputPipe() {
  _close(fds_[0]);
  _close(fds_[1]);
}

std::string OutputPipe::drain() const {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fds_[0]));
  std::string out;
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available == 0) return out;
    DWORD got = 0;
    if (!ReadFile(handle, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return out;
    out.append(buffer, got);
  }
}

}  // namespace lanbeam::test
