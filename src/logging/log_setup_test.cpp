#include "logging/log_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "logging/log.h"
#include "support/log_lines.h"
#include "support/log_setup_fixture.h"
#include "support/process_env.h"
#include "support/temp_dir.h"
#include "util/thread_name.h"

namespace lanbeam::logging {
namespace {

using lanbeam::test::read_file;

using LogSetup = test::LogSetupFixture;

using test::without_ansi;
using test::without_stamps;

void set_or_unset(const char* name, const char* value) {
  test::set_process_env(name, value ? std::optional<std::string>(value) : std::nullopt);
}

constexpr int TRACE_LINE = __LINE__ + 1;
void log_trace() { LB_TRACE("t"); }

void log_one_of_each() {
  LB_ERROR("e");
  LB_WARN("w");
  LB_INFO("i");
  LB_DEBUG("d");
  std::thread([] { LB_DEBUG("from another thread"); }).join();
  log_trace();
}

TEST_F(LogSetup, ConsoleFollowsTheVariableFileTakesDebugAndAbove) {
  const std::string location = "[src/logging/log_setup_test.cpp:" + std::to_string(TRACE_LINE) + "] ";
  const std::string all_but_trace =
      "[ERROR] e\n[WARN] w\n[INFO] i\n[DEBUG] (1) lanbeam: d\n[DEBUG] (2) lanbeam: from another thread\n";
  struct Case {
    const char* value;
    std::string console;
  };
  const Case cases[] = {
      {nullptr, "[ERROR] e\n[WARN] w\n[INFO] i\n"},
      {"error", "[ERROR] e\n"},
      {"warn", "[ERROR] e\n[WARN] w\n"},
      {"DEBUG", all_but_trace},
      {"trace", all_but_trace + "[TRACE] (1) lanbeam: " + location + "t\n"},
  };
  for (const auto& c : cases) {
    set_or_unset("LANBEAM_LOG", c.value);
    start_round(c.value ? std::string("-") + c.value : "-unset");
    EXPECT_EXIT(
        {
          capture_stderr();
          init_or_exit();
          log_one_of_each();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string name = c.value ? c.value : "<unset>";
    EXPECT_EQ(without_ansi(without_stamps(read_file(stderr_path()))), c.console) << name;
    EXPECT_EQ(without_stamps(read_file(log_path())), all_but_trace) << name;
  }
  set_or_unset("LANBEAM_LOG", nullptr);
}

TEST_F(LogSetup, ColoursTheRedirectedConsoleButNeverTheFile) {
  struct Case {
    const char* term;
    const char* no_color;
    bool coloured;
  };
  for (const auto& c : {Case{nullptr, nullptr, true}, Case{"xterm", nullptr, true}, Case{"dumb", nullptr, false},
                        Case{nullptr, "", false}}) {
    start_round(std::string("-") + (c.term ? c.term : "") + "-" + (c.no_color ? "no-color" : ""));
    set_or_unset("TERM", c.term);
    set_or_unset("NO_COLOR", c.no_color);
    EXPECT_EXIT(
        {
          capture_stderr();
          init_or_exit();
          LB_WARN("w");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string console = without_stamps(read_file(stderr_path()));
    EXPECT_EQ(console, c.coloured ? "\x1b[0m\x1b[33m[WARN] \x1b[0mw\n" : "[WARN] w\n")
        << "TERM " << (c.term ? c.term : "unset") << ", NO_COLOR " << (c.no_color ? "set" : "unset");
    EXPECT_EQ(without_stamps(read_file(log_path())), "[WARN] w\n");
  }
  set_or_unset("TERM", nullptr);
  set_or_unset("NO_COLOR", nullptr);
}

TEST_F(LogSetup, ASecondInstallationIsRefused) {
  set_or_unset("LANBEAM_LOG", "error");
  EXPECT_EXIT(
      {
        capture_stderr();
        init_or_exit();
        set_or_unset("LANBEAM_LOG", nullptr);  // a second call would choose Debug for the console
        const auto again = log_init_with_file(log_path().c_str());
        LB_DEBUG("after: {}", again ? std::string("installed") : again.error().message);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(without_stamps(read_file(log_path())), "[DEBUG] (1) lanbeam: after: a logger is already installed\n");
  EXPECT_EQ(read_file(stderr_path()), "");
  set_or_unset("LANBEAM_LOG", nullptr);
}

TEST_F(LogSetup, UncaughtExceptionsOnOtherThreadsAreReportedWithTheThreadName) {
  struct Case {
    const char* given_name;
    const char* shown;
  };
  for (const auto& c : {Case{nullptr, "<unnamed>"}, Case{"resolver", "resolver"}}) {
    start_round(std::string("-") + (c.given_name ? c.given_name : "unnamed"));
    EXPECT_EXIT(
        {
          capture_stderr();
          install_terminate_handler();
          init_or_exit();
          std::thread([&] {
            if (c.given_name) set_current_thread_name(c.given_name);
            throw std::runtime_error("bad thing");
          }).join();
        },
        ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
    const std::string head = std::string("thread '") + c.shown + "' panicked at 'bad thing': <unknown>:0";
    test::expect_only_panic_record(read_file(stderr_path()), head);
    test::expect_only_panic_record(read_file(log_path()), head);
  }
}

constexpr int EARLY_STOP_LINE = __LINE__ + 1;
[[noreturn]] void stop_too_early() { fatal_stop("too early"); }

// The report is compared whole rather than by a death test's pattern, whose
// syntax differs between the OSes.
TEST_F(LogSetup, BeforeSetUpAFatalStopIsAPlainReport) {
  EXPECT_EXIT(
      {
        capture_stderr();
        set_panic_hook(report_panic_plainly);
        stop_too_early();
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  EXPECT_EQ(read_file(stderr_path()), "thread 'main' panicked at 'too early': src/logging/log_setup_test.cpp:" +
                                          std::to_string(EARLY_STOP_LINE) + "\n");
}

}  // namespace
}  // namespace lanbeam::logging
