#include "logging/console_sink.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/console.h"
#include "platform/fd_output.h"

namespace lanbeam::logging {

std::expected<void, int> ConsoleWriter::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) {
      if (auto r = flush(); !r) return r;
    }
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
  return {};
}

std::expected<void, int> ConsoleWriter::flush() {
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  return platform::write_fd(fd_, pending);
}

// The attributes apply to text as the console receives it, so whatever is
// buffered must reach it first.
std::expected<void, int> ConsoleWriter::begin_attribute_colour(Colour colour) {
  if (auto r = flush(); !r) return r;
  platform::set_console_foreground(colour);
  return {};
}

std::expected<void, int> ConsoleWriter::end_attribute_colour() {
  if (auto r = flush(); !r) return r;
  platform::restore_console_attributes();
  return {};
}

ConsoleSink::ConsoleSink(Level threshold, const LogSettings& settings, ColourMode mode, int fd)
    : threshold_(threshold), settings_(settings), mode_(mode), fd_(fd), writer_(fd) {}

void ConsoleSink::write(const Record& record) {
  if (!passes_threshold(record.level)) return;
  // A thread already inside (a panic report raised mid-line) writes its
  // line directly rather than waiting on itself.
  if (mutex_.held_by_this_thread()) {
    write_unbuffered(record);
    return;
  }
  // Unlike the file's, a console line is rendered under the lock: it is
  // rendered straight into the one shared buffer, and with attribute colours
  // (a Windows console) the colour is console state set between the line's
  // pieces, so rendering and writing must be one step no other thread's line
  // can enter. The file renders into a buffer of its own and locks only for
  // its single write.
  std::lock_guard lock(mutex_);
  try {
    if (!render_log_line(record, settings_, writer_, mode_) || !writer_.flush()) writer_.discard();
  } catch (...) {
    writer_.discard();
  }
}

void ConsoleSink::write_unbuffered(const Record& record) {
  try {
    BufferLineWriter line;
    (void)render_log_line(record, settings_, line, mode_);
    (void)platform::write_fd(fd_, line.text());
  } catch (...) {
  }
}

void ConsoleSink::flush() {
  if (mutex_.held_by_this_thread()) return;
  std::lock_guard lock(mutex_);
  (void)writer_.flush();
}

}  // namespace lanbeam::logging
