#include "logging/render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace lanbeam::logging {
namespace {

using namespace std::chrono;

class StringWriter : public LineWriter {
 public:
  std::expected<void, int> write(std::string_view text) override {
    if (fail_after >= 0 && writes == fail_after) return std::unexpected(28);
    ++writes;
    text_ += text;
    return {};
  }
  std::expected<void, int> begin_attribute_colour(Colour colour) override {
    text_ += "<attr " + std::to_string(ansi_foreground_code(colour)) + ">";
    return {};
  }
  std::expected<void, int> end_attribute_colour() override {
    text_ += "<restore>";
    return {};
  }
  const std::string& text() const { return text_; }
  int fail_after = -1;
  int writes = 0;

 private:
  std::string text_;
};

std::int64_t unix_seconds(sys_days day, seconds time_of_day) {
  return (sys_seconds{day} + time_of_day).time_since_epoch().count();
}

// 2025-03-07 17:04:05.042917800 UTC, thread 1.
constexpr std::uint32_t NANOS = 42'917'800;
LineStamp example_stamp(std::uint64_t thread = 1) {
  return {unix_seconds(sys_days{2025y / March / 7}, hours{17} + minutes{4} + seconds{5}), NANOS, thread};
}

LogSettings plus_one_hour() { return program_log_settings(*TimeOffset::from_seconds(3600)); }

std::string render(const Record& record, const LogSettings& settings, ColourMode mode, const LineStamp& stamp) {
  StringWriter out;
  EXPECT_TRUE(render_log_line(record, settings, out, mode, stamp).has_value());
  return out.text();
}

struct LineCase {
  const char* name;
  Record record;
  ColourMode mode;
  std::uint64_t thread;
  std::string expected;
};

TEST(RenderLogLine, LaysOutEachLevelWithTheProgramSettings) {
  const std::string stamp = "2025-03-07 18:04:05.042917 ";
  const std::vector<LineCase> cases = {
      {"info banner",
       {Level::Info, "lanbeam", "******************************", "src/a.cpp", 3},
       ColourMode::None,
       1,
       stamp + "[INFO] ******************************\n"},
      {"debug on main",
       {Level::Debug, "lanbeam", "cycle done", "src/a.cpp", 3},
       ColourMode::None,
       1,
       stamp + "[DEBUG] (1) lanbeam: cycle done\n"},
      {"debug on thread 7",
       {Level::Debug, "lanbeam", "x", std::nullopt, std::nullopt},
       ColourMode::None,
       7,
       stamp + "[DEBUG] (7) lanbeam: x\n"},
      {"warn", {Level::Warn, "lanbeam", "careful", "src/a.cpp", 3}, ColourMode::None, 1, stamp + "[WARN] careful\n"},
      {"panic record",
       {Level::Error, "panic", "thread 'main' panicked\n  #0 f\n  #1 g", "src/a.cpp", 9},
       ColourMode::None,
       2,
       stamp + "[ERROR] thread 'main' panicked\n  #0 f\n  #1 g\n"},
      {"empty info",
       {Level::Info, "lanbeam", "", std::nullopt, std::nullopt},
       ColourMode::None,
       1,
       stamp + "[INFO] \n"},
      {"trace with location",
       {Level::Trace, "tls", "hello", "src/http/tls.cpp", 120},
       ColourMode::None,
       3,
       stamp + "[TRACE] (3) tls: [src/http/tls.cpp:120] hello\n"},
      {"trace without line",
       {Level::Trace, "lanbeam", "m", "src/x.cpp", std::nullopt},
       ColourMode::None,
       1,
       stamp + "[TRACE] (1) lanbeam: [src/x.cpp:<unknown>] m\n"},
      {"trace without location",
       {Level::Trace, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::None,
       1,
       stamp + "[TRACE] (1) lanbeam: [<unknown>:<unknown>] m\n"},
      {"ansi info",
       {Level::Info, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::Ansi,
       1,
       stamp + "\x1b[0m\x1b[34m[INFO] \x1b[0mm\n"},
      {"ansi error",
       {Level::Error, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::Ansi,
       1,
       stamp + "\x1b[0m\x1b[31m[ERROR] \x1b[0mm\n"},
      {"ansi warn",
       {Level::Warn, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::Ansi,
       1,
       stamp + "\x1b[0m\x1b[33m[WARN] \x1b[0mm\n"},
      {"ansi debug",
       {Level::Debug, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::Ansi,
       1,
       stamp + "\x1b[0m\x1b[36m[DEBUG] \x1b[0m(1) lanbeam: m\n"},
      {"ansi trace",
       {Level::Trace, "lanbeam", "m", "f", 1},
       ColourMode::Ansi,
       1,
       stamp + "\x1b[0m\x1b[37m[TRACE] \x1b[0m(1) lanbeam: [f:1] m\n"},
      {"console attributes",
       {Level::Warn, "lanbeam", "m", std::nullopt, std::nullopt},
       ColourMode::ConsoleAttributes,
       1,
       stamp + "<attr 33>[WARN] <restore>m\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.record, plus_one_hour(), c.mode, example_stamp(c.thread)), c.expected) << c.name;
  }
}

TEST(RenderLogLine, LeavesOutFieldsTheSettingsTurnOff) {
  LogSettings settings = plus_one_hour();
  settings.level_colours[2] = std::nullopt;  // Info without a colour
  const Record info{Level::Info, "lanbeam", "m", std::nullopt, std::nullopt};
  EXPECT_EQ(render(info, settings, ColourMode::Ansi, example_stamp()),
            "2025-03-07 18:04:05.042917 \x1b[0m[INFO] \x1b[0mm\n");
  EXPECT_EQ(render(info, settings, ColourMode::ConsoleAttributes, example_stamp()),
            "2025-03-07 18:04:05.042917 [INFO] m\n");

  settings.time_threshold = Level::Off;
  settings.level_threshold = Level::Off;
  settings.thread_threshold = Level::Off;
  settings.target_threshold = Level::Off;
  settings.location_threshold = Level::Off;
  EXPECT_EQ(render({Level::Trace, "t", "bare", "f", 1}, settings, ColourMode::Ansi, example_stamp()), "bare\n");
}

struct StampCase {
  const char* name;
  std::int64_t unix_seconds;
  std::uint32_t nanoseconds;
  std::int64_t offset_seconds;
  const char* expected;
};

TEST(RenderLogLine, TimeStampForms) {
  const auto at = [](sys_days day, seconds time) { return unix_seconds(day, time); };
  const std::vector<StampCase> cases = {
      {"truncated, not rounded", at(sys_days{2025y / 1 / 1}, seconds{59}), 999'999'999, 0,
       "2025-01-01 00:00:59.999999"},
      {"zero-padded fraction", at(sys_days{2025y / 1 / 1}, seconds{0}), 1'999, 0, "2025-01-01 00:00:00.000001"},
      {"offset crosses midnight forward", at(sys_days{2025y / 12 / 31}, hours{23} + minutes{30}), 0, 3600,
       "2026-01-01 00:30:00.000000"},
      {"negative offset crosses midnight back", at(sys_days{2025y / 3 / 1}, hours{2}), 0, -(5 * 3600 + 30 * 60),
       "2025-02-28 20:30:00.000000"},
      {"offset with seconds", at(sys_days{2025y / 6 / 15}, hours{12}), 0, -(3600 + 61), "2025-06-15 10:58:59.000000"},
      {"before 1970", at(sys_days{1969y / 12 / 31}, hours{23} + minutes{59} + seconds{59}), 500'000'000, 0,
       "1969-12-31 23:59:59.500000"},
      {"year below 1000 padded", at(sys_days{year{999} / 5 / 4}, hours{3}), 0, 0, "0999-05-04 03:00:00.000000"},
      {"year zero", at(sys_days{year{0} / 1 / 1}, seconds{0}), 0, 0, "0000-01-01 00:00:00.000000"},
      {"negative year", at(sys_days{year{-44} / 3 / 15}, hours{11}), 0, 0, "-0044-03-15 11:00:00.000000"},
      {"five-digit year", at(sys_days{year{10000} / 1 / 1}, seconds{0}), 0, 0, "10000-01-01 00:00:00.000000"},
  };
  for (const auto& c : cases) {
    const LogSettings settings = program_log_settings(*TimeOffset::from_seconds(c.offset_seconds));
    const std::string line = render({Level::Info, "lanbeam", "m", std::nullopt, std::nullopt}, settings,
                                    ColourMode::None, {c.unix_seconds, c.nanoseconds, 1});
    EXPECT_EQ(line, std::string(c.expected) + " [INFO] m\n") << c.name;
  }
}

TEST(RenderLogLine, StopsAtTheFirstFailedWrite) {
  const Record record{Level::Debug, "lanbeam", "message", std::nullopt, std::nullopt};
  StringWriter out;
  out.fail_after = 2;  // stamp and tag get through, the thread piece fails
  const auto result = render_log_line(record, plus_one_hour(), out, ColourMode::None, example_stamp());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), 28);
  EXPECT_EQ(out.text(), "2025-03-07 18:04:05.042917 [DEBUG] ");
}

TEST(RenderLogLine, ShowsTheThreadNumberOfASecondThread) {
  std::string line;
  std::thread([&] {
    StringWriter out;
    (void)render_log_line({Level::Debug, "lanbeam", "m", std::nullopt, std::nullopt}, plus_one_hour(), out,
                          ColourMode::None);
    line = out.text();
  }).join();
  const auto open = line.find("] (");
  ASSERT_NE(open, std::string::npos) << line;
  const std::uint64_t number = std::stoull(line.substr(open + 3));
  EXPECT_GE(number, 2u) << line;
}

}  // namespace
}  // namespace lanbeam::logging
