#include "logging/file_sink.h"

#include <mutex>

#include "logging/render.h"
#include "platform/fd_output.h"
#include "platform/log_file.h"

namespace lanbeam::logging {

FileSink::FileSink(int fd, const LogSettings& settings) : fd_(fd), settings_(settings) {}

FileSink::~FileSink() { platform::close_log_file(fd_); }

void FileSink::write(const Record& record) {
  if (!passes_threshold(record.level)) return;
  try {
    BufferLineWriter line;
    (void)render_log_line(record, settings_, line, ColourMode::None);
    // The whole line is written even by a thread that is already in here
    // (a panic report): one write() needs no lock against itself.
    if (mutex_.held_by_this_thread()) {
      (void)platform::write_fd(fd_, line.text());
      return;
    }
    std::lock_guard lock(mutex_);
    (void)platform::write_fd(fd_, line.text());
  } catch (...) {
    // Out of memory for the line: it is lost, the program goes on.
  }
}

}  // namespace lanbeam::logging
