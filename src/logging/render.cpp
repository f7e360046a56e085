#include "logging/render.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "logging/thread_number.h"
#include "platform/clock.h"

namespace lanbeam::logging {
namespace {

// A field is shown for records at least as verbose as its threshold: with
// the time at Error every record has a stamp, with the location at Trace only
// Trace records show it.
bool shows(Level record, Level field_threshold) {
  return field_threshold != Level::Off &&
         static_cast<std::uint8_t>(record) >= static_cast<std::uint8_t>(field_threshold);
}

char* put_digits(char* p, std::uint64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Two decimal digits of `value` (below 100) from a table: every line's stamp
// is mostly such pairs.
char* put_two_digits(char* p, unsigned value) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(p, PAIRS + 2 * value, 2);
  return p + 2;
}

// "YYYY-MM-DD hh:mm:ss.ffffff " in the offset's local time.
std::string_view format_time_stamp(const LineStamp& stamp, TimeOffset offset, char (&buf)[48]) {
  using namespace std::chrono;
  const std::int64_t local = stamp.unix_seconds + offset.total_seconds();
  const sys_seconds time{seconds{local}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};

  char* p = buf;
  const int year = static_cast<int>(date.year());
  if (year < 0) *p++ = '-';
  if (year >= 0 && year <= 9999) {
    p = put_two_digits(p, static_cast<unsigned>(year / 100));
    p = put_two_digits(p, static_cast<unsigned>(year % 100));
  } else {
    p = put_digits(p, static_cast<std::uint64_t>(std::abs(year)), 4);
  }
  *p++ = '-';
  p = put_two_digits(p, static_cast<unsigned>(date.month()));
  *p++ = '-';
  p = put_two_digits(p, static_cast<unsigned>(date.day()));
  *p++ = ' ';
  p = put_two_digits(p, static_cast<unsigned>(clock.hours().count()));
  *p++ = ':';
  p = put_two_digits(p, static_cast<unsigned>(clock.minutes().count()));
  *p++ = ':';
  p = put_two_digits(p, static_cast<unsigned>(clock.seconds().count()));
  *p++ = '.';
  // Truncated, never rounded: 999999999 ns is .999999 of the same second.
  const unsigned micros = std::min<std::uint32_t>(stamp.nanoseconds, 999999999) / 1000;
  p = put_two_digits(p, micros / 10000);
  p = put_two_digits(p, micros / 100 % 100);
  p = put_two_digits(p, micros % 100);
  *p++ = ' ';
  return {buf, static_cast<std::size_t>(p - buf)};
}

constexpr std::string_view ANSI_RESET = "\x1b[0m";

std::expected<void, int> write_level_tag(Level level, const LogSettings& settings, LineWriter& out, ColourMode mode) {
  char buf[16] = "[";
  const std::string_view name = level_name(level);
  std::size_t n = 1;
  for (char c : name) buf[n++] = c;
  buf[n++] = ']';
  buf[n++] = ' ';
  const std::string_view tag(buf, n);
  const std::optional<Colour> colour = settings.colour_of(level);

  if (mode == ColourMode::Ansi) {
    char start[16];
    char* p = start;
    for (char c : ANSI_RESET) *p++ = c;
    if (colour) {
      *p++ = '\x1b';
      *p++ = '[';
      p = put_digits(p, static_cast<std::uint64_t>(ansi_foreground_code(*colour)), 1);
      *p++ = 'm';
    }
    if (auto r = out.write({start, static_cast<std::size_t>(p - start)}); !r) return r;
    if (auto r = out.write(tag); !r) return r;
    return out.write(ANSI_RESET);
  }
  if (mode == ColourMode::ConsoleAttributes && colour) {
    if (auto r = out.begin_attribute_colour(*colour); !r) return r;
    if (auto r = out.write(tag); !r) return r;
    return out.end_attribute_colour();
  }
  return out.write(tag);
}

std::expected<void, int> write_location(const Record& record, LineWriter& out) {
  char line_buf[24];
  std::string_view line = "<unknown>";
  if (record.line) {
    line = {line_buf, static_cast<std::size_t>(put_digits(line_buf, *record.line, 1) - line_buf)};
  }
  if (auto r = out.write("["); !r) return r;
  if (auto r = out.write(record.file.value_or("<unknown>")); !r) return r;
  if (auto r = out.write(":"); !r) return r;
  if (auto r = out.write(line); !r) return r;
  return out.write("] ");
}

}  // namespace

std::expected<void, int> LineWriter::begin_attribute_colour(Colour) { return {}; }
std::expected<void, int> LineWriter::end_attribute_colour() { return {}; }

LineStamp LineStamp::now() {
  const platform::WallTime time = platform::wall_clock_now();
  return LineStamp{time.unix_seconds, time.nanoseconds, current_thread_number()};
}

std::expected<void, int> render_log_line(const Record& record, const LogSettings& settings, LineWriter& out,
                                         ColourMode mode, const LineStamp& stamp) {
  const Level level = record.level;
  if (shows(level, settings.time_threshold)) {
    char buf[48];
    if (auto r = out.write(format_time_stamp(stamp, settings.time_offset, buf)); !r) return r;
  }
  if (shows(level, settings.level_threshold)) {
    if (auto r = write_level_tag(level, settings, out, mode); !r) return r;
  }
  if (shows(level, settings.thread_threshold)) {
    char buf[32] = "(";
    char* p = put_digits(buf + 1, stamp.thread_number, 1);
    *p++ = ')';
    *p++ = ' ';
    if (auto r = out.write({buf, static_cast<std::size_t>(p - buf)}); !r) return r;
  }
  if (shows(level, settings.target_threshold)) {
    if (auto r = out.write(record.target); !r) return r;
    if (auto r = out.write(": "); !r) return r;
  }
  if (shows(level, settings.location_threshold)) {
    if (auto r = write_location(record, out); !r) return r;
  }
  if (auto r = out.write(record.message); !r) return r;
  return out.write("\n");
}

std::expected<void, int> render_log_line(const Record& record, const LogSettings& settings, LineWriter& out,
                                         ColourMode mode) {
  return render_log_line(record, settings, out, mode, LineStamp::now());
}

}  // namespace lanbeam::logging
