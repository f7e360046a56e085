// The built binary's logging as a black box: what reaches standard error and
// the log file, with a temporary directory bound on /lanbeam.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/lanbeam_launch.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace lanbeam::test {
namespace {

// lanbeam without options: start-up logs its banner and its Debug records,
// then ends for want of a URL. The log file is bound on /lanbeam from `dir`.
LanbeamLaunch logging_into(const TempDir& dir, std::vector<std::string> env = {}) {
  // The list comes in by value and is moved on from here, so a caller looping over a table of
  // cases keeps its own copy for later messages.
  return LanbeamLaunch().with_env(std::move(env)).with_log_dir(dir.path());
}

// Reads what the file holds at the moment of the call, so it belongs after run_lanbeam has
// returned.
std::string log_file(const TempDir& dir) { return read_file(dir.path() + "/lanbeam.log"); }

// The match is anchored at the first character. A console line that still carries its colour codes
// would not match "[INFO] ...", so callers strip it with without_ansi first.
bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// Looks anywhere in the line, which suits raw console lines where escape codes come before the
// level tag.
bool has_line_containing(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// ANSI colour sequences start with this byte, so a text without it holds no colouring.
constexpr char ESC = '\x1b';

TEST(LoggingEndToEnd, RedirectedConsoleIsColouredAndTheFileHoldsDebugToo) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  const ProcessResult run = run_lanbeam(logging_into(dir));
  const std::string logged = log_file(dir);
  // A run that did not end, or that ended with the start-up failure status 101 which later tests
  // provoke, would make the comparisons below meaningless.
  ASSERT_NE(run.status, -1) << "lanbeam did not end";
  ASSERT_NE(run.status, 101) << run.err;

  const auto console = log_lines(run.err);
  // The size is asserted, not just expected, because the next lines index into the vector.
  ASSERT_GE(console.size(), 2u) << run.err;
  // The sequence is reset, blue, tag, reset, so the colour stops before the message. It is
  // expected although standard error is captured here and is no terminal.
  EXPECT_EQ(console[0], "\x1b[0m\x1b[34m[INFO] \x1b[0m******************************");
  EXPECT_EQ(console[1], "\x1b[0m\x1b[34m[INFO] \x1b[0mstarting lanbeam v11.0.0");
  EXPECT_FALSE(has_line_containing(console, "[DEBUG]")) << run.err;
  EXPECT_EQ(run.out, "");

  const auto file = log_lines(logged);
  ASSERT_GE(file.size(), 3u) << logged;
  // These lines are compared without their time stamps. The file itself begins with one, as the
  // test of stamps further down asserts.
  EXPECT_EQ(file[0], "[INFO] ******************************");
  EXPECT_EQ(file[1], "[INFO] starting lanbeam v11.0.0");
  EXPECT_TRUE(file[2].starts_with("[DEBUG] (1) lanbeam: args: Args { ")) << file[2];
  EXPECT_EQ(logged.find(ESC), std::string::npos) << "the file is never coloured";

  // Every file line is a log line, and the console shows the same lines
  // minus the Debug ones.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), static_cast<std::ptrdiff_t>(file.size()));
  // Filtering keeps the order, so comparing the two vectors also catches a line that is missing,
  // doubled or moved, not just one with a wrong text.
  std::vector<std::string> file_above_debug;
  for (const auto& line : file) {
    if (!line.starts_with("[DEBUG]")) file_above_debug.push_back(line);
  }
  std::vector<std::string> console_plain;
  for (const auto& line : console) console_plain.push_back(without_ansi(line));
  EXPECT_EQ(console_plain, file_above_debug);
}

TEST(LoggingEndToEnd, NoColourForDumbTerminalsOrNoColor) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  struct Case {
    std::vector<std::string> env;
    bool coloured;
  };
  // NO_COLOR counts even when its value is empty, and it wins over a TERM that can show colours.
  // The last row is the control: with that TERM alone the colours must appear.
  const Case cases[] = {
      {{"NO_COLOR="}, false},
      {{"TERM=dumb"}, false},
      {{"TERM=xterm-256color", "NO_COLOR=1"}, false},
      {{"TERM=xterm-256color"}, true},
  };
  for (const auto& c : cases) {
    // A fresh directory per case matters because the log file is appended to. With a shared one
    // the check of `logged` would also see the lines of earlier cases.
    TempDir dir;
    const ProcessResult run = run_lanbeam(logging_into(dir, c.env));
    const std::string logged = log_file(dir);
    const std::string name = c.env.back();
    const auto console = log_lines(run.err);
    ASSERT_GE(console.size(), 2u) << name << ": " << run.err;
    EXPECT_EQ(console[1],
              c.coloured ? "\x1b[0m\x1b[34m[INFO] \x1b[0mstarting lanbeam v11.0.0" : "[INFO] starting lanbeam v11.0.0")
        << name;
    // Comparing two booleans checks both directions: no escape byte at all in the plain cases, and
    // at least one in the coloured case.
    EXPECT_EQ(run.err.find(ESC) != std::string::npos, c.coloured) << name;
    EXPECT_EQ(logged.find(ESC), std::string::npos) << name;
  }
}

TEST(LoggingEndToEnd, LevelVariableSetsTheConsoleOnly) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  struct Case {
    const char* value;  // nullptr: unset
    bool console_info, console_debug;
  };
  // The values are matched without regard to case, as "debug" and "DEBUG" show. "off" and the
  // empty string do not silence the console: like "trace", they let Debug lines through. "error"
  // and "warn" hide both start-up lines, which are Info and Debug.
  const Case cases[] = {
      {nullptr, true, false}, {"error", false, false}, {"warn", false, false},
      {"info", true, false},  {"debug", true, true},   {"DEBUG", true, true},
      {"off", true, true},    {"", true, true},        {"trace", true, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A null value passes no variable at all, while "" passes `LANBEAM_LOG=`. The table expects
    // different results for the two: unset hides Debug lines, empty shows them.
    const ProcessResult run =
        run_lanbeam(c.value ? logging_into(dir, {std::string("LANBEAM_LOG=") + c.value}) : logging_into(dir));
    const std::string logged = log_file(dir);
    // The quotes keep the empty value visible in a failure message and apart from "unset".
    const std::string name = c.value ? std::string("\"") + c.value + "\"" : "unset";
    const auto console = log_lines(without_ansi(run.err));
    const auto file = log_lines(logged);
    EXPECT_EQ(has_line_starting(console, "[INFO] starting lanbeam"), c.console_info) << name;
    EXPECT_EQ(has_line_starting(console, "[DEBUG] (1) lanbeam: args: "), c.console_debug) << name;
    // The expectation for the file is the same in all cases, which is what shows that the variable
    // leaves it alone.
    EXPECT_TRUE(has_line_starting(file, "[INFO] starting lanbeam")) << name;
    EXPECT_TRUE(has_line_starting(file, "[DEBUG] (1) lanbeam: args: ")) << name;
  }
}

TEST(LoggingEndToEnd, AnExistingFileIsAppendedTo) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  const std::string earlier = "2020-01-01 00:00:00.000000 [INFO] from an earlier run\n";
  // The file exists before the first run. Finding this line still at the front afterwards shows
  // that neither run truncated the file or wrote over its start.
  dir.write_file("lanbeam.log", earlier);
  run_lanbeam(logging_into(dir));
  run_lanbeam(logging_into(dir));
  const std::string logged = log_file(dir);
  ASSERT_TRUE(logged.starts_with(earlier)) << logged;
  const auto file = log_lines(logged);
  // std::count compares whole lines. Two matches mean that the second run kept what the first one
  // wrote.
  EXPECT_EQ(std::count(file.begin(), file.end(), "[INFO] starting lanbeam v11.0.0"), 2) << logged;
}

TEST(LoggingEndToEnd, StampsUseTheLocalOffsetOfStartUp) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  // POSIX TZ counts west as positive: this zone is UTC+05:30.
  const auto before = std::chrono::system_clock::now();
  const ProcessResult run = run_lanbeam(logging_into(dir, {"TZ=XST-05:30"}));
  const std::string logged = log_file(dir);
  // Read after the process has ended, so the first stamp in the file must lie between `before` and
  // `after`.
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(starts_with_stamp(logged)) << logged;
  // "YYYY-MM-DD HH:MM:SS" is 10 + 1 + 8 = 19 characters, so the fraction is cut off.
  const std::string stamp = logged.substr(0, 19);  // to the second

  // Builds the stamp expected for an instant without using this process's own time zone. The 330
  // minutes are 05:30, added before the day is split off: 20:00:00 UTC on 1 January becomes
  // 01:30:00 on 2 January. Flooring to seconds matches the fraction cut from the logged stamp, so
  // a run within a single second still compares as equal.
  const auto shown = [](std::chrono::system_clock::time_point t) {
    const auto local = std::chrono::floor<std::chrono::seconds>(t) + std::chrono::minutes(330);
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{local - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return std::string(buf);
  };
  // Same-width stamps compare in time order as text.
  EXPECT_LE(shown(before), stamp);
  EXPECT_GE(shown(after), stamp);
}

// A time-zone file whose only offset from UTC is `utc_offset` seconds.
std::string write_zone(const TempDir& dir, std::int32_t utc_offset) {
  std::string zone = "TZif";
  zone += std::string(16, '\0');  // version 1, reserved
  // Appends a number with its highest byte first, as the TZif format requires: 93600 (26 hours) is
  // 0x00016da0 and becomes the bytes 00 01 6d a0.
  const auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) zone += static_cast<char>((v >> shift) & 0xff);
  };
  // The zero counts mean no transitions and no leap seconds, so the single type record follows the
  // header directly.
  for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) be32(count);  // one type, four name bytes
  // The cast keeps the two's complement bits, so a negative offset is written as the format
  // expects: -93600 becomes ff fe 92 60.
  be32(static_cast<std::uint32_t>(utc_offset));
  // The length must be given. Without it the string would end at the first zero byte and be empty.
  zone += std::string("\0\0XXX\0", 6);  // not DST, name index 0, "XXX"
  return dir.write_file("zone", zone);
}

TEST(LoggingEndToEnd, AnOffsetOfTwentySixHoursOrMoreStopsStartUp) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  for (std::int32_t offset : {26 * 3600, -26 * 3600}) {
    // The zone file lives outside the directory bound on /lanbeam, and `zones` outlives the run
    // that reads it.
    TempDir dir, zones;
    const ProcessResult run = run_lanbeam(logging_into(dir, {"TZ=" + write_zone(zones, offset)}));
    EXPECT_EQ(run.status, 101) << offset;
    EXPECT_NE(run.err.find("setting time offset to local should never fail"), std::string::npos) << run.err;
    // One newline means that the failure message is a single line and that nothing was logged
    // before or after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The file must not even have been created, so the offset has to be settled before the log is
    // opened.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/lanbeam.log"));
  }
  // Just under the limit is still accepted.
  TempDir dir, zones;
  // One second less than the limit is 93599 seconds, or 25:59:59.
  const ProcessResult run = run_lanbeam(logging_into(dir, {"TZ=" + write_zone(zones, 26 * 3600 - 1)}));
  const std::string logged = log_file(dir);
  // Success is not required here: without a URL the run ends in an error anyway. What must not
  // appear is the status of a failed set-up.
  EXPECT_NE(run.status, 101) << run.err;
  EXPECT_TRUE(has_line_starting(log_lines(logged), "[INFO] starting lanbeam")) << logged;
}

TEST(LoggingEndToEnd, AnUnopenableLogFileStopsWithTheOsErrorAndWritesNothing) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  struct Case {
    const char* name;
    bool read_only;
    std::string os_error;
  };
  const Case cases[] = {
      // The file is a link into a directory that does not exist.
      {"missing directory", false, "No such file or directory (os error 2)"},
      {"read-only /lanbeam", true, "Read-only file system (os error 30)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.read_only) {
      // A missing log file would simply be created. A link whose target directory is absent makes
      // that creation fail, because opening follows the link.
      ASSERT_EQ(symlink((dir.path() + "/absent/lanbeam.log").c_str(), (dir.path() + "/lanbeam.log").c_str()), 0);
    }
    const auto result = run_lanbeam(LanbeamLaunch().with_log_dir(dir.path(), c.read_only));
    EXPECT_EQ(result.status, 101) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("logging init should never fail: " + c.os_error), std::string::npos)
        << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
    EXPECT_EQ(result.err.find("starting lanbeam"), std::string::npos) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
}

TEST(LoggingEndToEnd, StartedWithoutStandardErrorTheFileGetsEachLineOnce) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  // `$0` is the binary, and `exec` puts it in place of the shell, so the status is lanbeam's own.
  // `2>&-` closes descriptor 2. POSIX hands out the lowest free number, so a log file opened next
  // could become descriptor 2 and receive the console's output as well.
  const auto result = run_lanbeam(LanbeamLaunch().with_log_dir(dir.path()).through_shell("exec \"$0\" 2>&-"));
  EXPECT_EQ(result.status, 1);
  const std::string file = read_file(dir.path() + "/lanbeam.log");
  const auto lines = log_lines(file);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("starting lanbeam") != std::string::npos; }),
            1)
      << file;
  // Coloured text or the final "Error: " message in the file would mean that output meant for
  // standard error had landed there.
  EXPECT_EQ(file.find(ESC), std::string::npos) << file;
  EXPECT_EQ(file.find("Error: "), std::string::npos) << file;
}

TEST(LoggingEndToEnd, AFailedSetUpReportsThroughAClosedPipeWithStatus101) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir, fifo_dir;
  const std::string fifo = fifo_dir.path() + "/stderr";
  // Opening a FIFO for writing alone blocks until there is a reader. The shell therefore opens it
  // for both directions as 4, then for writing as 5, and closes 4, which leaves a pipe without a
  // reader. The read-only log directory then makes set-up fail with a message that cannot be
  // delivered.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Standard error becomes a pipe whose only reader is already closed.
  const auto launch = LanbeamLaunch()
                          .with_log_dir(dir.path(), true)
                          .through_shell("exec 4<>\"$1\" 5>\"$1\"; exec 4<&-; exec \"$0\" 2>&5 5>&-", fifo);
  // The status is all there is to check, since nobody reads the pipe. A process ended by SIGPIPE
  // would not exit with 101.
  EXPECT_EQ(run_lanbeam(launch).status, 101);
}

TEST(LoggingEndToEnd, AFileSizeLimitCostsLinesNotTheProcess) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  // With a limit of 0 no regular file can grow. Such a write raises SIGXFSZ, which ends a process
  // by default, so the ordinary status 1 below shows that lanbeam outlived it.
  const auto result = run_lanbeam(LanbeamLaunch().with_log_dir(dir.path()).through_shell("ulimit -f 0; exec \"$0\""));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("starting lanbeam"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Error: "), std::string::npos) << result.err;
  EXPECT_EQ(read_file(dir.path() + "/lanbeam.log"), "");
}

TEST(LoggingEndToEnd, AFifoAtTheLogPathStopsAtOnceWithTheOsError) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() + "/lanbeam.log").c_str(), 0644), 0);
  // A blocking open for writing would wait for a reader that never comes. A non-blocking one fails
  // at once with ENXIO, which is error 6. The ten seconds turn a hang into a failure of this test.
  const auto result = run_lanbeam(LanbeamLaunch().with_log_dir(dir.path()), std::chrono::seconds(10));
  EXPECT_EQ(result.status, 101) << result.err;
  EXPECT_NE(result.err.find("logging init should never fail: No such device or address (os error 6)"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace lanbeam::test
